#include "catalogue_fill.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <thread>

#include "catalogue_db.h"
#include "rng.h"

namespace mihuotong::service {

namespace {

using namespace db;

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

enum class FileState { missing, current, stale, foreign };

// What is at `path`: nothing (or an empty file), a catalogue made with these options, one made with others,
// or something that is no catalogue at all and must not be overwritten.
FileState file_state(const std::string& path, const CatalogueOptions& o) {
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
    std::string error;
    StmtPtr s = rc == SQLITE_OK ? prepare(db.get(), "SELECT value FROM meta WHERE key = ?", error) : nullptr;
    if (!s) {
        return FileState::foreign;
    }
    FileState state = FileState::current;
    for (const char* key : meta_keys) {
        sqlite3_reset(s.get());
        bind_text(s.get(), 1, key);
        if (sqlite3_step(s.get()) != SQLITE_ROW) {
            return FileState::foreign;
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
// transaction.
void draw_all(std::vector<PlannedImage>& images, std::uint64_t seed) {
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&images, seed, w, workers] {
            for (std::size_t k = w; k < images.size(); k += workers) {
                PlannedImage& im = images[k];
                const std::uint64_t key =
                    mix64(seed ^ 0x7468756d62ULL ^ (static_cast<std::uint64_t>(im.platform) << 40) ^
                          static_cast<std::uint64_t>(im.index));
                const std::string label =
                    std::string(platforms()[static_cast<std::size_t>(im.platform)].source) + " #" +
                    std::to_string(im.index);
                im.picture = draw_thumbnail(key, im.format, im.width, im.height, label);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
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
            error = "libgd could not encode a thumbnail";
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
        if (!fts) {
            return false;
        }
        std::vector<Product> ranked;
        for (int i = 0; i < o.products_per_platform; ++i) {
            ranked.push_back(make_product(o.seed, p, i));
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const Product& a, const Product& b) { return a.sales > b.sales; });
        for (const Product& pr : ranked) {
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

bool fill_file(const std::string& path, const CatalogueOptions& o, std::string& error) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db.get()) : "out of memory";
        return false;
    }
    std::vector<PlannedImage> images = plan_images(o.products_per_platform);
    draw_all(images, o.seed);
    std::vector<std::int64_t> image_ids;
    return exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", error) &&
           exec(db.get(), schema_sql, error) && insert_images(db.get(), images, image_ids, error) &&
           insert_products(db.get(), o, image_ids, error) && insert_meta(db.get(), o, error) &&
           exec(db.get(), "COMMIT; PRAGMA journal_mode=WAL", error);
}

}  // namespace

bool make_current(const CatalogueOptions& options, bool& filled, std::string& error) {
    filled = false;
    const FileState state = file_state(options.path, options);
    if (state == FileState::foreign) {
        error = options.path + " exists but is not a catalogue of mihuotong-service; it is left as it is";
        return false;
    }
    if (state == FileState::current) {
        return true;
    }
    std::error_code ec;
    const auto parent = std::filesystem::path(options.path).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
    }
    const std::string temp = options.path + ".filling-" + std::to_string(::getpid());
    if (!fill_file(temp, options, error)) {
        std::filesystem::remove(temp, ec);
        error = "cannot fill the catalogue " + temp + ": " + error;
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(options.path + suffix, ec);
    }
    std::filesystem::rename(temp, options.path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        error = "cannot move the catalogue into place at " + options.path + ": " + ec.message();
        return false;
    }
    filled = true;
    return true;
}

}  // namespace mihuotong::service
