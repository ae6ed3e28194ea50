#include "catalogue_fill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <utility>

#include "catalogue_db.h"
#include "rng.h"

namespace mihuotong::service {

namespace {

using namespace db;

bool stopping(const CatalogueOptions& o) {
    return o.stop != nullptr && o.stop->load(std::memory_order_relaxed);
}

const char* const interrupted = "interrupted";

std::string meta_value(const CatalogueOptions& o, const char* key) {
    if (std::string(key) == "schema") {
        return std::to_string(schema_version);
    }
    if (std::string(key) == "seed") {
        return std::to_string(o.seed);
    }
    return std::to_string(o.products_per_platform);
}

const char* const meta_keys[] = {"schema", "seed", "products_per_platform"};

enum class FileState { missing, current, stale, foreign, unreadable };

// What is at `path`: nothing (or an empty file), a catalogue made with these options, one made with others,
// something that is no catalogue at all and must not be overwritten, or a file SQLite cannot read (`why`
// says why), which may well be a catalogue.
FileState file_state(const std::string& path, const CatalogueOptions& o, std::string& why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        return FileState::missing;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return FileState::foreign;
    }
    if (std::filesystem::file_size(path, ec) == 0 && !ec) {
        return FileState::missing;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        why = read_failure(db.get());
        return FileState::unreadable;
    }
    // Only a file that SQLite reads and finds no catalogue in is foreign: "file is not a database", "no such
    // table: meta". Anything else (it cannot open the file, or the log beside it) says nothing about the
    // content.
    const auto refusal = [&] {
        const int code = sqlite3_errcode(db.get());
        why = read_failure(db.get());
        return code == SQLITE_NOTADB || code == SQLITE_ERROR ? FileState::foreign : FileState::unreadable;
    };
    StmtPtr s = prepare(db.get(), "SELECT value FROM meta WHERE key = ?", why);
    if (!s) {
        return refusal();
    }
    FileState state = FileState::current;
    for (const char* key : meta_keys) {
        sqlite3_reset(s.get());
        bind_text(s.get(), 1, key);
        const int step = sqlite3_step(s.get());
        if (step == SQLITE_DONE) {
            return FileState::foreign;
        }
        if (step != SQLITE_ROW) {
            return refusal();
        }
        if (column_text(s.get(), 0) != meta_value(o, key)) {
            state = FileState::stale;
        }
    }
    return state;
}

struct PlannedImage {
    int platform;
    int index;
    int width;
    int height;
    ImageFormat format;
    Thumbnail picture;
};

// Thumbnails take most of the fill time, so they are drawn on all cores before the single writing
// transaction. A stop ends the drawing after the picture at hand.
bool draw_all(std::vector<PlannedImage>& images, const CatalogueOptions& o, std::string& error) {
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&images, &o, w, workers] {
            for (std::size_t k = w; k < images.size() && !stopping(o); k += workers) {
                PlannedImage& im = images[k];
                const std::uint64_t key =
                    mix64(o.seed ^ 0x7468756d62ULL ^ (static_cast<std::uint64_t>(im.platform) << 40) ^
                          static_cast<std::uint64_t>(im.index));
                const int category = product_category(im.platform, im.index);
                im.picture = draw_thumbnail(key, im.format, im.width, im.height, category_goods(category),
                                            category_keywords()[static_cast<std::size_t>(category)]);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    if (stopping(o)) {
        error = interrupted;
        return false;
    }
    return true;
}

std::vector<PlannedImage> plan_images(int per_platform) {
    std::vector<PlannedImage> images;
    const int distinct = std::min(per_platform, distinct_thumbnails_per_platform);
    for (int p = 0; p < static_cast<int>(platforms().size()); ++p) {
        for (int i = 0; i < distinct; ++i) {
            // WebP takes libgd several times longer to encode than the others, so fewer thumbnails use it.
            static const ImageFormat formats[] = {ImageFormat::png,  ImageFormat::jpeg, ImageFormat::gif,
                                                  ImageFormat::png,  ImageFormat::jpeg, ImageFormat::webp,
                                                  ImageFormat::jpeg, ImageFormat::png,  ImageFormat::gif};
            const ImageFormat format = formats[static_cast<std::size_t>(i + p) % std::size(formats)];
            // WebP pictures are smaller as well: encoding time grows with the pixels.
            const int side = format == ImageFormat::webp ? 176 : 240;
            PlannedImage im{p, i, side + (i % 3) * 4, side - (i % 2) * 4, format, {}};
            // One wide banner-like picture, as shops sometimes upload.
            if (p == 0 && i == 2) {
                im.width = 800;
                im.height = 400;
            }
            images.push_back(std::move(im));
        }
    }
    return images;
}

bool insert_images(sqlite3* db, const std::vector<PlannedImage>& images, std::vector<std::int64_t>& ids,
                   std::string& error) {
    StmtPtr s = prepare(db, "INSERT INTO images(format, width, height, data) VALUES (?, ?, ?, ?)", error);
    if (!s) {
        return false;
    }
    for (const auto& im : images) {
        if (im.picture.bytes.empty()) {
            error = "libgd 无法编码缩略图";
            return false;
        }
        sqlite3_reset(s.get());
        sqlite3_bind_int(s.get(), 1, static_cast<int>(im.format));
        sqlite3_bind_int(s.get(), 2, im.width);
        sqlite3_bind_int(s.get(), 3, im.height);
        sqlite3_bind_blob(s.get(), 4, im.picture.bytes.data(), static_cast<int>(im.picture.bytes.size()),
                          SQLITE_STATIC);
        if (sqlite3_step(s.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
        ids.push_back(sqlite3_last_insert_rowid(db));
    }
    return true;
}

// A platform's products, best sellers first (ties in the order they were made). Sorting their positions
// rather than the products themselves keeps a million-product platform to a fraction of a second, which a
// stop has to wait for.
bool ranked_products(const CatalogueOptions& o, int platform, std::vector<Product>& made,
                     std::vector<std::pair<std::int64_t, int>>& order, std::string& error) {
    made.clear();
    order.clear();
    for (int i = 0; i < o.products_per_platform; ++i) {
        if (i % 4096 == 0 && stopping(o)) {
            error = interrupted;
            return false;
        }
        made.push_back(make_product(o.seed, platform, i));
        order.emplace_back(-made.back().sales, i);
    }
    std::sort(order.begin(), order.end());
    return true;
}

bool insert_products(sqlite3* db, const CatalogueOptions& o, const std::vector<std::int64_t>& image_ids,
                     std::string& error) {
    StmtPtr s =
        prepare(db,
                "INSERT INTO products(platform, idx, goods_id, goods_id_is_int, name, shop, market_cents, "
                "price_cents, sales, sales_tip, sales_tip_is_int, featured, category, image_id) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                error);
    if (!s) {
        return false;
    }
    const int distinct = std::min(o.products_per_platform, distinct_thumbnails_per_platform);
    std::vector<Product> made;
    std::vector<std::pair<std::int64_t, int>> order;
    for (int p = 0; p < static_cast<int>(platforms().size()); ++p) {
        const std::string table = fts_table(p);
        if (!exec(
                db,
                ("CREATE VIRTUAL TABLE " + table + " USING fts5(name, shop, content='', tokenize='trigram')")
                    .c_str(),
                error)) {
            return false;
        }
        StmtPtr fts = prepare(db, "INSERT INTO " + table + "(rowid, name, shop) VALUES (?, ?, ?)", error);
        if (!fts || !ranked_products(o, p, made, order, error)) {
            return false;
        }
        for (const auto& ranked : order) {
            const Product& pr = made[static_cast<std::size_t>(ranked.second)];
            const int i = pr.index;
            sqlite3_stmt* st = s.get();
            sqlite3_reset(st);
            sqlite3_bind_int(st, 1, p);
            sqlite3_bind_int(st, 2, i);
            bind_text(st, 3, pr.goods_id);
            sqlite3_bind_int(st, 4, pr.goods_id_is_int ? 1 : 0);
            bind_text(st, 5, pr.name);
            if (pr.shop) {
                bind_text(st, 6, *pr.shop);
            } else {
                sqlite3_bind_null(st, 6);
            }
            sqlite3_bind_int64(st, 7, pr.market_cents);
            sqlite3_bind_int64(st, 8, pr.price_cents);
            sqlite3_bind_int64(st, 9, pr.sales);
            if (pr.sales_tip) {
                bind_text(st, 10, *pr.sales_tip);
            } else {
                sqlite3_bind_null(st, 10);
            }
            sqlite3_bind_int(st, 11, pr.sales_tip_is_int ? 1 : 0);
            sqlite3_bind_int(st, 12, pr.featured ? 1 : 0);
            sqlite3_bind_int(st, 13, pr.category);
            sqlite3_bind_int64(st, 14, image_ids[static_cast<std::size_t>(p * distinct + i % distinct)]);
            if (sqlite3_step(st) != SQLITE_DONE) {
                error = sqlite3_errmsg(db);
                return false;
            }
            sqlite3_reset(fts.get());
            sqlite3_bind_int64(fts.get(), 1, sqlite3_last_insert_rowid(db));
            bind_text(fts.get(), 2, pr.name);
            bind_text(fts.get(), 3, pr.shop.value_or(""));
            if (sqlite3_step(fts.get()) != SQLITE_DONE) {
                error = sqlite3_errmsg(db);
                return false;
            }
        }
    }
    return true;
}

// Takes over the clicks recorded in the catalogue being replaced whose product is in the new one as well;
// counts the others as dropped. Reading the old file through SQLite takes in clicks still in its write-ahead
// log. Clicks that cannot be read are noted in the report, not a failure: the new catalogue is made
// anyway. False only on a stop or when the new file cannot be written.
bool carry_clicks(sqlite3* db, const std::string& replaced, const CatalogueOptions& o, FillReport& report,
                  std::string& error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(replaced.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbPtr old(raw);
    if (rc != SQLITE_OK) {
        report.clicks_unreadable = old ? sqlite3_errmsg(old.get()) : "out of memory";
        return true;
    }
    interrupt_when(old.get(), o.stop);
    StmtPtr read = prepare(old.get(), "SELECT at, platform, goods_id, pub_id FROM clicks ORDER BY id",
                           report.clicks_unreadable);
    StmtPtr write = prepare(db,
                            "INSERT INTO clicks(at, platform, goods_id, pub_id) SELECT ?1, ?2, ?3, ?4 "
                            "WHERE EXISTS (SELECT 1 FROM products WHERE platform = ?5 AND goods_id = ?3)",
                            error);
    if (!write) {
        return false;
    }
    int step = SQLITE_DONE;
    while (read && (step = sqlite3_step(read.get())) == SQLITE_ROW) {
        const PlatformStyle* platform = find_platform(column_text(read.get(), 1));
        if (platform == nullptr) {
            ++report.clicks_dropped;
            continue;
        }
        sqlite3_reset(write.get());
        for (int col = 0; col < 4; ++col) {
            bind_text(write.get(), col + 1, column_text(read.get(), col));
        }
        sqlite3_bind_int(write.get(), 5, static_cast<int>(platform - platforms().data()));
        if (sqlite3_step(write.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
        ++(sqlite3_changes(db) > 0 ? report.clicks_carried : report.clicks_dropped);
    }
    if (stopping(o)) {
        error = interrupted;
        return false;
    }
    if (step != SQLITE_DONE) {
        report.clicks_unreadable = sqlite3_errmsg(old.get());
    }
    return true;
}

bool insert_meta(sqlite3* db, const CatalogueOptions& o, std::string& error) {
    StmtPtr s = prepare(db, "INSERT INTO meta(key, value) VALUES (?, ?)", error);
    if (!s) {
        return false;
    }
    for (const char* key : meta_keys) {
        sqlite3_reset(s.get());
        bind_text(s.get(), 1, key);
        bind_text(s.get(), 2, meta_value(o, key));
        if (sqlite3_step(s.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

// Fills the empty file at `path`; `replaced` names the catalogue whose clicks are taken over (empty: none).
// Every statement on the file gives up soon after a stop, so a stop waits for no more than a moment.
bool fill_file(const std::string& path, const CatalogueOptions& o, const std::string& replaced,
               FillReport& report, std::string& error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db.get()) : "out of memory";
        return false;
    }
    interrupt_when(db.get(), o.stop);
    std::vector<PlannedImage> images = plan_images(o.products_per_platform);
    std::vector<std::int64_t> image_ids;
    const bool ok = draw_all(images, o, error) &&
                    exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", error) &&
                    exec(db.get(), schema_sql, error) && insert_images(db.get(), images, image_ids, error) &&
                    insert_products(db.get(), o, image_ids, error) &&
                    (replaced.empty() || carry_clicks(db.get(), replaced, o, report, error)) &&
                    insert_meta(db.get(), o, error) &&
                    exec(db.get(), "COMMIT; PRAGMA journal_mode=WAL", error);
    if (!ok && stopping(o)) {
        error = interrupted;
    }
    return ok;
}

bool sync_file(const std::string& path, int flags, std::string& error) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok) {
        error = "无法把 " + path + " 写入磁盘（" + std::strerror(errno) + "）";
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

void remove_with_companions(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ec);
    }
}

std::string directory_of(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The new file is complete and on disk before it takes the catalogue's name, and the name is on disk before
// the file is used: after a crash the name holds the old catalogue or the new one.
bool move_into_place(const std::string& temp, const std::string& path, std::string& error) {
    if (!sync_file(temp, O_RDONLY, error)) {
        return false;
    }
    // A log left beside the replaced catalogue would be read as the new one's. Its clicks were taken in
    // when they were carried over.
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ec);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "无法把新商品库改名为 " + path + "（" + std::strerror(errno) + "）";
        return false;
    }
    // The catalogue is in place either way; a directory that cannot be synced costs only durability.
    std::string ignored;
    sync_file(directory_of(path), O_RDONLY | O_DIRECTORY, ignored);
    return true;
}

bool fill_into_place(const CatalogueOptions& o, bool replacing, FillReport& report, std::string& error) {
    std::string temp = o.path + ".fill-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "无法在 " + o.path + " 旁边创建临时文件（" + std::strerror(errno) + "）";
        return false;
    }
    ::close(fd);
    if (!fill_file(temp, o, replacing ? o.path : std::string(), report, error) ||
        !move_into_place(temp, o.path, error)) {
        remove_with_companions(temp);
        return false;
    }
    return true;
}

// PATH.fill-XXXXXX as mkstemp names it, or one of SQLite's files beside such a file.
bool is_fill_leftover(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string rest = name.substr(prefix.size());
    for (const std::string suffix : {"-journal", "-wal", "-shm"}) {
        if (rest.size() > suffix.size() &&
            rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
            rest.resize(rest.size() - suffix.size());
            break;
        }
    }
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// Temporary files of fills that were killed outright. Called with the fill lock held, when no fill of this
// catalogue is under way, so every such file is a leftover.
void remove_fill_leftovers(const std::string& path) {
    const std::string prefix = std::filesystem::path(path).filename().string() + ".fill-";
    std::error_code ec;
    std::filesystem::directory_iterator it(directory_of(path), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (is_fill_leftover(it->path().filename().string(), prefix) && it->is_regular_file(ignored)) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// Another service holds the fill lock while it checks the file, briefly, or fills it, for as long as that
// takes: this one waits, and says so when the wait is long.
bool take_fill_lock(const CatalogueOptions& o, CatalogueLock& lock, std::string& error) {
    constexpr auto poll = std::chrono::milliseconds(50);
    for (int polls = 0;; ++polls) {
        switch (lock.try_fill(error)) {
            case CatalogueLock::Result::taken:
                return true;
            case CatalogueLock::Result::failed:
                return false;
            case CatalogueLock::Result::busy:
                break;
        }
        if (stopping(o)) {
            error = "等待另一个 mihuotong-service 填充 " + o.path + " 时被停止";
            return false;
        }
        if (polls == 20 && o.notice) {
            o.notice("正在等待另一个 mihuotong-service 填充 " + o.path);
        }
        std::this_thread::sleep_for(poll);
    }
}

// The state of the file at o.path, unless it is one to leave alone: a file that is no catalogue, or one that
// cannot be read.
bool usable_state(const CatalogueOptions& o, FileState& state, std::string& error) {
    std::string why;
    state = file_state(o.path, o, why);
    if (state == FileState::foreign) {
        error = o.path + " 已经存在，但不是 mihuotong-service 的商品库；保持原样，不会覆盖";
        return false;
    }
    if (state == FileState::unreadable) {
        error = "无法读取商品库 " + o.path + "：" + why +
                "；保持原样，不会覆盖。请修复或移走它，或用 --db 指定另一个位置";
        return false;
    }
    return true;
}

// The service records clicks in the catalogue and keeps its lock file and fills beside it. A place it may not
// write to is reported as such, before SQLite's refusal to open a catalogue there could pass for a file that
// is none. A directory still to be made is judged by the nearest one that exists.
bool writable_place(const std::string& path, std::string& error) {
    std::error_code ec;
    std::vector<std::string> places = {path, directory_of(path)};
    if (!std::filesystem::exists(path, ec)) {
        std::filesystem::path missing = path;
        while (missing.has_parent_path() && !std::filesystem::exists(missing, ec)) {
            missing = missing.parent_path();
        }
        places = {std::filesystem::exists(missing, ec) ? missing.string() : std::string(".")};
    }
    for (const std::string& p : places) {
        if (::access(p.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
            error = "商品库 " + path + " 在只读的位置：" + p + " 不可写入（" + std::strerror(errno) +
                    "）。服务要在商品库中记录点击、在它旁边放锁文件，请用 --db 指定可写的位置";
            return false;
        }
    }
    return true;
}

bool make_current_locked(const CatalogueOptions& o, CatalogueLock& lock, FillReport& report,
                         std::string& error) {
    remove_fill_leftovers(o.path);
    FileState state;
    if (!usable_state(o, state, error)) {
        return false;
    }
    if (state != FileState::current) {
        switch (lock.use(true, error)) {
            case CatalogueLock::Result::taken:
                break;
            case CatalogueLock::Result::busy:
                error = "另一个 mihuotong-service 正在用 " + o.path + " 应答，而种子 " +
                        std::to_string(o.seed) + "、每个平台 " + std::to_string(o.products_per_platform) +
                        " 件商品需要重新填充它；请先停止那个服务，或给本服务另一个 --db";
                return false;
            case CatalogueLock::Result::failed:
                return false;
        }
        if (o.notice) {
            o.notice("正在填充商品库 " + o.path + "（每个平台 " + std::to_string(o.products_per_platform) +
                     " 件商品）");
        }
        if (!fill_into_place(o, state == FileState::stale, report, error)) {
            error = error == interrupted ? "填充被中断；" + o.path + " 保持原样"
                                         : "无法填充商品库 " + o.path + "：" + error;
            return false;
        }
        report.filled = true;
    }
    // Nobody else holds the use lock exclusively without the fill lock, so this can only fail outright.
    return lock.use(false, error) == CatalogueLock::Result::taken;
}

}  // namespace

bool make_current(const CatalogueOptions& options, CatalogueLock& lock, FillReport& report,
                  std::string& error) {
    report = {};
    // Nothing is made beside a file that is not ours, not even the lock file.
    FileState state;
    if (!writable_place(options.path, error) || !usable_state(options, state, error)) {
        return false;
    }
    std::error_code ec;
    const auto parent = std::filesystem::path(options.path).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
    }
    if (!lock.open(options.path, error) || !take_fill_lock(options, lock, error)) {
        return false;
    }
    const bool ok = make_current_locked(options, lock, report, error);
    lock.release_fill();
    return ok;
}

}  // namespace mihuotong::service
