/*
 * Answers catalogue queries from pooled SQLite connections and an in-memory copy of the names.
 * Opening brings the file up to date under its lock, tries one connection and then loads the
 * names; after that the names are only read, so searches share them without locking. A query
 * borrows a connection, binds a cached statement, copies the rows out and gives the connection
 * back. Searches go to the trigram index or, when a term is too short for it, to the names in
 * memory. Row ids are the ranking, so both routes page through products in the same order.
 */
#include "catalogue.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "catalogue_db.h"
#include "catalogue_fill.h"
#include "search_terms.h"

namespace mihuotong::service {

using namespace db;

namespace {

// How long a statement keeps retrying while another connection holds a lock it needs, before it
// fails with SQLITE_BUSY.
constexpr int busy_timeout_ms = 2000;
// Offsets beyond this find nothing in any catalogue and would only make SQLite walk the whole index.
constexpr std::int64_t max_offset = 100'000'000;

// Appends without clearing `out`: search_scanned calls this once per product and gathers a page
// that way. Rows read before a failure stay in `out`.
bool collect(sqlite3_stmt* s, std::vector<Item>& out, sqlite3* db, std::string& error) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        out.push_back(read_item(s));
    }
    // Ends the read, so that an idle pooled connection holds no old snapshot of the file. After a
    // failed step the reset reports the same error again, so sqlite3_errmsg below still gives the
    // cause.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Widened before multiplying: page 3 of 20 gives 40, while page 200,000,000 of 20 gives nearly 4
// billion, which would overflow an int.
std::int64_t offset_of(int page, int page_size) {
    return (static_cast<std::int64_t>(page) - 1) * page_size;
}

}  // namespace

// One database handle with its prepared statements, used by one thread at a time. `statements` is
// declared after `db`, so the statements are finalized before the handle closes.
class Catalogue::Connection {
  public:
    DbPtr db;
    // Keyed by the SQL text. Values must be bound and not written into the text, or the map would
    // grow with every new value.
    std::unordered_map<std::string, StmtPtr> statements;

    // Statements are prepared once per connection and reused: searches are the hot path.
    sqlite3_stmt* statement(const std::string& sql, std::string& error) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            StmtPtr s = prepare(db.get(), sql, error);
            if (!s) {
                return nullptr;
            }
            // Stored only once prepared, so SQL that failed is tried again on the next call.
            it = statements.emplace(sql, std::move(s)).first;
        }
        // SQLite refuses to bind to a statement that is still running, hence the reset first.
        // Clearing keeps values of an earlier call from leaking into this one. The map keeps
        // ownership of the returned pointer.
        sqlite3_reset(it->second.get());
        sqlite3_clear_bindings(it->second.get());
        return it->second.get();
    }
};

Catalogue::Catalogue(std::string path) : path_(std::move(path)) {}
Catalogue::~Catalogue() = default;

std::unique_ptr<Catalogue> Catalogue::open(const CatalogueOptions& options, std::string& error) {
    std::unique_ptr<Catalogue> c(new Catalogue(options.path));
    if (!make_current(options, c->lock_, c->report_, error)) {
        return nullptr;
    }
    // Borrowed only to tell a file that cannot be opened from one that cannot be read. Back in the
    // pool, it is the connection load_text then uses.
    auto first = c->borrow();
    if (!first) {
        error = "无法打开商品库 " + options.path;
        return nullptr;
    }
    c->give_back(std::move(first));
    if (!c->load_text(options.stop)) {
        // load_text says only that it failed; the flag tells whether a stop was the reason.
        const bool stopped = options.stop != nullptr && options.stop->load();
        error = (stopped ? "读取商品库 " + options.path + " 时被停止" : "无法读取商品库 " + options.path);
        return nullptr;
    }
    return c;
}

// The mutex covers the pool alone, so opening a file holds up no other thread. The pool grows to
// the largest number of calls that ran at once.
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
    // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database. SQLite's
    // own locking is off because a borrowed connection belongs to one thread.
    const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto c = std::make_unique<Connection>();
    // Owned before `rc` is checked: SQLite usually hands out a handle even when opening fails, and
    // it has to be closed.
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

// Without a connection the result is a default value, such as false or nullopt, and `fn` does not
// run. If `fn` throws, the connection is closed and not returned to the pool.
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

bool Catalogue::search(int platform, const std::string& keyword, int page, int page_size,
                       std::vector<Item>& out, std::string& error) {
    out.clear();
    const auto terms = keyword_terms(keyword, max_keyword_terms);
    const std::int64_t offset = offset_of(page, page_size);
    // Nothing to look for, or a place beyond the catalogue, is an empty page and no error. The
    // range check also protects the index into the names and the table name made from `platform`.
    if (terms.empty() || offset > max_offset || platform < 0 ||
        platform >= static_cast<int>(text_->platforms.size())) {
        return true;
    }
    return trigram_indexable(terms) ? search_indexed(platform, terms, page_size, offset, out, error)
                                    : search_scanned(platform, terms, page_size, offset, out, error);
}

bool Catalogue::search_indexed(int platform, const std::vector<std::string>& terms, int page_size,
                               std::int64_t offset, std::vector<Item>& out, std::string& error) {
    std::string match;
    for (const auto& t : terms) {
        // Each term may match in either column, so one can be found in the goods name and another
        // in the shop name.
        match += (match.empty() ? "" : " AND ") + fts_phrase(t);
    }
    const std::string table = fts_table(platform);
    // The inner query cuts the page out of the index, so only that page's products are joined. The
    // outer ORDER BY is needed because IN keeps no order. A table name cannot be bound, so it is
    // part of the text.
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
        // Must fold as read_text does, or terms with capitals would find nothing.
        folded.push_back(fold_ascii(t));
    }
    const TextIndex::Platform& text = text_->platforms[static_cast<std::size_t>(platform)];
    std::vector<std::int64_t> ids;
    std::int64_t skipped = 0;
    // Ends as soon as the page is full; a late page has to walk all the matches before it.
    for (std::size_t k = 0; k < text.ids.size() && ids.size() < static_cast<std::size_t>(page_size); ++k) {
        const std::string_view entry(text.text.data() + text.starts[k], text.starts[k + 1] - text.starts[k]);
        const bool all = std::all_of(folded.begin(), folded.end(), [&](const std::string& t) {
            return entry.find(t) != std::string_view::npos;
        });
        // `skipped` advances on matches only. With offset 20 the first 20 matches compare 0 to 19
        // and are passed over; the 21st compares 20 and is taken.
        if (all && skipped++ >= offset) {
            ids.push_back(text.ids[k]);
        }
    }
    return with_connection([&](Connection& c) {
        sqlite3_stmt* s = c.statement(std::string("SELECT ") + item_columns + "WHERE p.id = ?", error);
        if (s == nullptr) {
            return false;
        }
        // One lookup per id, in the order found, keeps the ranking without sorting.
        for (std::int64_t id : ids) {
            sqlite3_bind_int64(s, 1, id);
            if (!collect(s, out, c.db.get(), error)) {
                return false;
            }
        }
        return true;
    });
}

// Reading a million-product catalogue takes seconds: a stop ends it early.
bool Catalogue::load_text(const std::atomic<bool>* stop) {
    // Built before open returns the catalogue, so no search can see it half filled.
    text_ = std::make_unique<TextIndex>();
    text_->platforms.resize(platforms().size());
    return with_connection([&](Connection& c) {
        interrupt_when(c.db.get(), stop);
        const bool read = read_text(c);
        // Taken off before the connection returns to the pool; otherwise a later stop would break
        // off ordinary queries, and the handler would keep a pointer to a flag that may be gone.
        interrupt_when(c.db.get(), nullptr);
        return read;
    });
}

bool Catalogue::read_text(Connection& c) {
    std::string error;
    sqlite3_stmt* s = c.statement(
        "SELECT platform, id, name, coalesce(shop, '') FROM products ORDER BY platform, id", error);
    if (s == nullptr) {
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const int p = sqlite3_column_int(s, 0);
        // A platform outside the table has no slot to go to, so its row is left out.
        if (p < 0 || p >= static_cast<int>(text_->platforms.size())) {
            continue;
        }
        TextIndex::Platform& t = text_->platforms[static_cast<std::size_t>(p)];
        t.ids.push_back(sqlite3_column_int64(s, 1));
        t.text += fold_ascii(column_text(s, 2));
        t.text += '\n';  // never inside a term, so no match spans goods and shop name
        t.text += fold_ascii(column_text(s, 3));
        // The end of this entry is the start of the next. Goods "Ab" in shop "C" become "ab\nc"
        // and `starts` goes from {0} to {0, 4}, always one longer than `ids`.
        t.starts.push_back(t.text.size());
    }
    sqlite3_reset(s);
    // A read broken off by a stop ends with SQLITE_INTERRUPT and so counts as failed.
    return rc == SQLITE_DONE;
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

// The table's UNIQUE(platform, goods_id) allows one row at most. A failed read and an unknown
// product both give nullopt.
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
            // SQLite gives a null pointer for an empty blob. The bytes are copied before the reset
            // below, which makes the pointer invalid.
            const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 1));
            im.bytes.assign(data == nullptr ? "" : data,
                            static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
            found = std::move(im);
        }
        sqlite3_reset(s);
        return found;
    });
}

bool Catalogue::record_click(int platform, const std::string& goods_id, const std::string& pub_id,
                             std::string& error) {
    // Kept apart from the callback's result, which says only that there was a connection; a failed
    // statement thus keeps SQLite's own message.
    bool saved = false;
    const bool connected = with_connection([&](Connection& c) {
        sqlite3_stmt* s =
            c.statement("INSERT INTO clicks(platform, goods_id, pub_id) VALUES (?, ?, ?)", error);
        if (s == nullptr) {
            return true;
        }
        // Stored by name, which carry_clicks looks up again when the catalogue is replaced.
        // `platform` must be a valid index here.
        bind_text(s, 1, platforms()[static_cast<std::size_t>(platform)].source);
        bind_text(s, 2, goods_id);
        bind_text(s, 3, pub_id);
        saved = sqlite3_step(s) == SQLITE_DONE;
        if (!saved) {
            error = sqlite3_errmsg(c.db.get());
        }
        sqlite3_reset(s);
        return true;
    });
    if (!connected) {
        error = "无法打开商品库 " + path_;
    }
    return saved;
}

std::int64_t Catalogue::product_count() {
    return with_connection([&](Connection& c) -> std::int64_t {
        std::string error;
        sqlite3_stmt* s = c.statement("SELECT count(*) FROM products", error);
        // count(*) gives a row even for an empty table, so no row means that the read failed.
        if (s == nullptr || sqlite3_step(s) != SQLITE_ROW) {
            return -1;
        }
        const std::int64_t n = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return n;
    });
}

}  // namespace mihuotong::service
