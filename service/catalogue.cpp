#include "catalogue.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "rng.h"

namespace mihuotong::service {

namespace {

constexpr int schema_version = 3;
constexpr int busy_timeout_ms = 2000;

const char* const schema_sql = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE images(id INTEGER PRIMARY KEY, format INTEGER NOT NULL, width INTEGER NOT NULL,
                    height INTEGER NOT NULL, data BLOB NOT NULL);
-- Products are stored best sellers first within each platform, so that the row id is the ranking: the
-- trigram index hands out matches in that order and a page is read without sorting.
CREATE TABLE products(
  id INTEGER PRIMARY KEY, platform INTEGER NOT NULL, idx INTEGER NOT NULL,
  goods_id TEXT NOT NULL, goods_id_is_int INTEGER NOT NULL,
  name TEXT NOT NULL, shop TEXT,
  market_cents INTEGER NOT NULL, price_cents INTEGER NOT NULL, sales INTEGER NOT NULL,
  sales_tip TEXT, sales_tip_is_int INTEGER NOT NULL,
  featured INTEGER NOT NULL, category INTEGER NOT NULL,
  image_id INTEGER NOT NULL REFERENCES images(id),
  UNIQUE(platform, goods_id));
CREATE INDEX products_platform ON products(platform);
CREATE INDEX products_featured ON products(platform, featured);
CREATE TABLE clicks(id INTEGER PRIMARY KEY,
                    at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
                    platform TEXT NOT NULL, goods_id TEXT NOT NULL, pub_id TEXT NOT NULL);
)sql";

const char* const item_columns =
    "p.platform, p.idx, p.goods_id, p.goods_id_is_int, p.name, p.shop, p.market_cents, p.price_cents, "
    "p.sales, "
    "p.sales_tip, p.sales_tip_is_int, p.featured, p.category, p.image_id, i.format "
    "FROM products p JOIN images i ON i.id = p.image_id ";

// A FTS5 trigram index cannot answer terms shorter than three characters; searches with such a term scan the
// in-memory text of the platform's products instead.
constexpr std::size_t trigram = 3;

// One trigram index per platform: a search then only walks its own platform's matches.
std::string fts_table(int platform) {
    return "products_fts_" + std::to_string(platform);
}
constexpr std::size_t max_terms = 8;
// Offsets beyond this find nothing in any catalogue and would only make SQLite walk the whole index.
constexpr std::int64_t max_offset = 100'000'000;

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct DbDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbDeleter>;

std::string column_text(sqlite3_stmt* s, int col) {
    const auto* p = sqlite3_column_text(s, col);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

void bind_text(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

Item read_item(sqlite3_stmt* s) {
    Item it;
    Product& p = it.product;
    p.platform = sqlite3_column_int(s, 0);
    p.index = sqlite3_column_int(s, 1);
    p.goods_id = column_text(s, 2);
    p.goods_id_is_int = sqlite3_column_int(s, 3) != 0;
    p.name = column_text(s, 4);
    if (sqlite3_column_type(s, 5) != SQLITE_NULL) {
        p.shop = column_text(s, 5);
    }
    p.market_cents = sqlite3_column_int64(s, 6);
    p.price_cents = sqlite3_column_int64(s, 7);
    p.sales = sqlite3_column_int64(s, 8);
    if (sqlite3_column_type(s, 9) != SQLITE_NULL) {
        p.sales_tip = column_text(s, 9);
    }
    p.sales_tip_is_int = sqlite3_column_int(s, 10) != 0;
    p.featured = sqlite3_column_int(s, 11) != 0;
    p.category = sqlite3_column_int(s, 12);
    it.image_id = sqlite3_column_int64(s, 13);
    it.image_format = static_cast<ImageFormat>(sqlite3_column_int(s, 14));
    return it;
}

// Terms and texts compare without regard to the case of ASCII letters, as the trigram index does.
std::string fold_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// A FTS5 string in double quotes is one phrase of literal text: operators, column filters and quotes inside
// it lose their meaning once quotes are doubled.
std::string fts_phrase(const std::string& term) {
    std::string out = "\"";
    for (char c : term) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::size_t utf8_length(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg != nullptr ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

StmtPtr prepare(sqlite3* db, const std::string& sql, std::string& error) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(s);
        return nullptr;
    }
    return StmtPtr(s);
}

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

class Catalogue::Connection {
  public:
    DbPtr db;
    std::unordered_map<std::string, StmtPtr> statements;

    // Statements are prepared once per connection and reused: searches are the hot path.
    sqlite3_stmt* statement(const std::string& sql, std::string& error) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            StmtPtr s = prepare(db.get(), sql, error);
            if (!s) {
                return nullptr;
            }
            it = statements.emplace(sql, std::move(s)).first;
        }
        sqlite3_reset(it->second.get());
        sqlite3_clear_bindings(it->second.get());
        return it->second.get();
    }
};

std::vector<std::string> keyword_terms(const std::string& keyword, std::size_t limit) {
    std::vector<std::string> terms;
    std::string current;
    auto flush = [&] {
        if (!current.empty() && terms.size() < limit) {
            terms.push_back(current);
        }
        current.clear();
    };
    static const std::string ideographic_space = "\xe3\x80\x80";
    for (std::size_t i = 0; i < keyword.size();) {
        const char c = keyword[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            flush();
            ++i;
        } else if (keyword.compare(i, ideographic_space.size(), ideographic_space) == 0) {
            flush();
            i += ideographic_space.size();
        } else {
            current += c;
            ++i;
        }
    }
    flush();
    return terms;
}

Catalogue::Catalogue(std::string path) : path_(std::move(path)) {}
Catalogue::~Catalogue() = default;

std::unique_ptr<Catalogue> Catalogue::open(const CatalogueOptions& options, std::string& error) {
    std::unique_ptr<Catalogue> c(new Catalogue(options.path));
    const FileState state = file_state(options.path, options);
    if (state == FileState::foreign) {
        error = options.path + " exists but is not a catalogue of mihuotong-service; it is left as it is";
        return nullptr;
    }
    if (state != FileState::current) {
        std::error_code ec;
        const auto parent = std::filesystem::path(options.path).parent_path();
        if (!parent.empty()) {
            std::filesystem::create_directories(parent, ec);
        }
        const std::string temp = options.path + ".filling-" + std::to_string(::getpid());
        if (!fill_file(temp, options, error)) {
            std::filesystem::remove(temp, ec);
            error = "cannot fill the catalogue " + temp + ": " + error;
            return nullptr;
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            std::filesystem::remove(options.path + suffix, ec);
        }
        std::filesystem::rename(temp, options.path, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            error = "cannot move the catalogue into place at " + options.path + ": " + ec.message();
            return nullptr;
        }
        c->filled_ = true;
    }
    auto first = c->borrow();
    if (!first) {
        error = "cannot open the catalogue " + options.path;
        return nullptr;
    }
    c->give_back(std::move(first));
    if (!c->load_text()) {
        error = "cannot read the catalogue " + options.path;
        return nullptr;
    }
    return c;
}

std::unique_ptr<Catalogue::Connection> Catalogue::borrow() {
    {
        std::lock_guard<std::mutex> lock(pool_mutex_);
        if (!pool_.empty()) {
            auto c = std::move(pool_.back());
            pool_.pop_back();
            return c;
        }
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto c = std::make_unique<Connection>();
    c->db.reset(raw);
    if (rc != SQLITE_OK) {
        return nullptr;
    }
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    return c;
}

void Catalogue::give_back(std::unique_ptr<Connection> c) {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    pool_.push_back(std::move(c));
}

template <typename Fn>
auto Catalogue::with_connection(Fn&& fn) {
    auto c = borrow();
    using Result = decltype(fn(*c));
    if (!c) {
        return Result{};
    }
    auto result = fn(*c);
    give_back(std::move(c));
    return result;
}

namespace {

bool collect(sqlite3_stmt* s, std::vector<Item>& out, sqlite3* db, std::string& error) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        out.push_back(read_item(s));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

std::int64_t offset_of(int page, int page_size) {
    return (static_cast<std::int64_t>(page) - 1) * page_size;
}

}  // namespace

bool Catalogue::search(int platform, const std::string& keyword, int page, int page_size,
                       std::vector<Item>& out, std::string& error) {
    out.clear();
    const auto terms = keyword_terms(keyword, max_terms);
    const std::int64_t offset = offset_of(page, page_size);
    if (terms.empty() || offset > max_offset || platform < 0 ||
        platform >= static_cast<int>(text_->platforms.size())) {
        return true;
    }
    const bool indexed = std::all_of(terms.begin(), terms.end(),
                                     [](const std::string& t) { return utf8_length(t) >= trigram; });
    return indexed ? search_indexed(platform, terms, page_size, offset, out, error)
                   : search_scanned(platform, terms, page_size, offset, out, error);
}

bool Catalogue::search_indexed(int platform, const std::vector<std::string>& terms, int page_size,
                               std::int64_t offset, std::vector<Item>& out, std::string& error) {
    std::string match;
    for (const auto& t : terms) {
        match += (match.empty() ? "" : " AND ") + fts_phrase(t);
    }
    const std::string table = fts_table(platform);
    const std::string sql = std::string("SELECT ") + item_columns + "WHERE p.id IN (SELECT rowid FROM " +
                            table + " WHERE " + table +
                            " MATCH ? ORDER BY rowid LIMIT ? OFFSET ?) ORDER BY p.id";
    return with_connection([&](Connection& c) {
        sqlite3_stmt* s = c.statement(sql, error);
        if (s == nullptr) {
            return false;
        }
        bind_text(s, 1, match);
        sqlite3_bind_int(s, 2, page_size);
        sqlite3_bind_int64(s, 3, offset);
        return collect(s, out, c.db.get(), error);
    });
}

bool Catalogue::search_scanned(int platform, const std::vector<std::string>& terms, int page_size,
                               std::int64_t offset, std::vector<Item>& out, std::string& error) {
    std::vector<std::string> folded;
    for (const auto& t : terms) {
        folded.push_back(fold_ascii(t));
    }
    const TextIndex::Platform& text = text_->platforms[static_cast<std::size_t>(platform)];
    std::vector<std::int64_t> ids;
    std::int64_t skipped = 0;
    for (std::size_t k = 0; k < text.ids.size() && ids.size() < static_cast<std::size_t>(page_size); ++k) {
        const std::string_view entry(text.text.data() + text.starts[k], text.starts[k + 1] - text.starts[k]);
        const bool all = std::all_of(folded.begin(), folded.end(), [&](const std::string& t) {
            return entry.find(t) != std::string_view::npos;
        });
        if (all && skipped++ >= offset) {
            ids.push_back(text.ids[k]);
        }
    }
    return with_connection([&](Connection& c) {
        sqlite3_stmt* s = c.statement(std::string("SELECT ") + item_columns + "WHERE p.id = ?", error);
        if (s == nullptr) {
            return false;
        }
        for (std::int64_t id : ids) {
            sqlite3_bind_int64(s, 1, id);
            if (!collect(s, out, c.db.get(), error)) {
                return false;
            }
        }
        return true;
    });
}

bool Catalogue::load_text() {
    text_ = std::make_unique<TextIndex>();
    text_->platforms.resize(platforms().size());
    return with_connection([&](Connection& c) {
        std::string error;
        sqlite3_stmt* s = c.statement(
            "SELECT platform, id, name, coalesce(shop, '') FROM products ORDER BY platform, id", error);
        if (s == nullptr) {
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int p = sqlite3_column_int(s, 0);
            if (p < 0 || p >= static_cast<int>(text_->platforms.size())) {
                continue;
            }
            TextIndex::Platform& t = text_->platforms[static_cast<std::size_t>(p)];
            t.ids.push_back(sqlite3_column_int64(s, 1));
            t.text += fold_ascii(column_text(s, 2));
            t.text += '\n';  // never inside a term, so no match spans goods and shop name
            t.text += fold_ascii(column_text(s, 3));
            t.starts.push_back(t.text.size());
        }
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    });
}

bool Catalogue::featured(int platform, int page, int page_size, std::vector<Item>& out, std::string& error) {
    out.clear();
    const std::int64_t offset = offset_of(page, page_size);
    if (offset > max_offset) {
        return true;
    }
    return with_connection([&](Connection& c) {
        sqlite3_stmt* s = c.statement(std::string("SELECT ") + item_columns +
                                          "WHERE p.platform = ? AND p.featured = 1 "
                                          "ORDER BY p.id LIMIT ? OFFSET ?",
                                      error);
        if (s == nullptr) {
            return false;
        }
        sqlite3_bind_int(s, 1, platform);
        sqlite3_bind_int(s, 2, page_size);
        sqlite3_bind_int64(s, 3, offset);
        return collect(s, out, c.db.get(), error);
    });
}

std::optional<Item> Catalogue::find(int platform, const std::string& goods_id) {
    return with_connection([&](Connection& c) -> std::optional<Item> {
        std::string error;
        sqlite3_stmt* s = c.statement(
            std::string("SELECT ") + item_columns + "WHERE p.platform = ? AND p.goods_id = ?", error);
        if (s == nullptr) {
            return std::nullopt;
        }
        sqlite3_bind_int(s, 1, platform);
        bind_text(s, 2, goods_id);
        std::vector<Item> found;
        if (!collect(s, found, c.db.get(), error) || found.empty()) {
            return std::nullopt;
        }
        return found.front();
    });
}

std::optional<StoredImage> Catalogue::image(std::int64_t id) {
    return with_connection([&](Connection& c) -> std::optional<StoredImage> {
        std::string error;
        sqlite3_stmt* s = c.statement("SELECT format, data FROM images WHERE id = ?", error);
        if (s == nullptr) {
            return std::nullopt;
        }
        sqlite3_bind_int64(s, 1, id);
        std::optional<StoredImage> found;
        if (sqlite3_step(s) == SQLITE_ROW) {
            StoredImage im;
            im.format = static_cast<ImageFormat>(sqlite3_column_int(s, 0));
            const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 1));
            im.bytes.assign(data == nullptr ? "" : data,
                            static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
            found = std::move(im);
        }
        sqlite3_reset(s);
        return found;
    });
}

bool Catalogue::record_click(int platform, const std::string& goods_id, const std::string& pub_id) {
    return with_connection([&](Connection& c) {
        std::string error;
        sqlite3_stmt* s =
            c.statement("INSERT INTO clicks(platform, goods_id, pub_id) VALUES (?, ?, ?)", error);
        if (s == nullptr) {
            return false;
        }
        bind_text(s, 1, platforms()[static_cast<std::size_t>(platform)].source);
        bind_text(s, 2, goods_id);
        bind_text(s, 3, pub_id);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return ok;
    });
}

std::int64_t Catalogue::product_count() {
    return with_connection([&](Connection& c) -> std::int64_t {
        std::string error;
        sqlite3_stmt* s = c.statement("SELECT count(*) FROM products", error);
        if (s == nullptr || sqlite3_step(s) != SQLITE_ROW) {
            return -1;
        }
        const std::int64_t n = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return n;
    });
}

}  // namespace mihuotong::service
