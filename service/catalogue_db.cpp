/*
 * Holds the table layout and moves values between SQLite's C interface and C++ types. The column
 * list and read_item form a pair tied by position, so they change together. Helpers that can fail
 * return false or null and put SQLite's message in `error`, while read_failure words a cause for
 * people. A stop flag reaches running statements through SQLite's progress handler.
 */
#include "catalogue_db.h"

#include <cstring>

namespace mihuotong::service::db {

// Run on an empty file inside the fill's transaction. `clicks` has no reference to `products` and
// names its platform in text, so its rows can be carried into another catalogue.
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

// Ends in a space because callers append WHERE directly. The inner join leaves out a product whose
// image row is missing.
const char* const item_columns =
    "p.platform, p.idx, p.goods_id, p.goods_id_is_int, p.name, p.shop, p.market_cents, p.price_cents, "
    "p.sales, "
    "p.sales_tip, p.sales_tip_is_int, p.featured, p.category, p.image_id, i.format "
    "FROM products p JOIN images i ON i.id = p.image_id ";

// Columns are read by their position in item_columns, 0 to 14; a column put in the middle shifts
// all those after it.
Item read_item(sqlite3_stmt* s) {
    Item it;
    Product& p = it.product;
    p.platform = sqlite3_column_int(s, 0);
    p.index = sqlite3_column_int(s, 1);
    p.goods_id = column_text(s, 2);
    p.goods_id_is_int = sqlite3_column_int(s, 3) != 0;
    p.name = column_text(s, 4);
    // NULL leaves the shop unset, which is not the same as an empty name.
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
    // The format is stored as the enum's number, so renumbering ImageFormat would change what
    // existing files mean.
    it.image_format = static_cast<ImageFormat>(sqlite3_column_int(s, 14));
    return it;
}

// Filling and searching both take the name from here; platform 2 gives products_fts_2.
std::string fts_table(int platform) {
    return "products_fts_" + std::to_string(platform);
}

// The text is fetched before its length, since fetching may convert the value and change its size.
// NULL becomes an empty string.
std::string column_text(sqlite3_stmt* s, int col) {
    const auto* p = sqlite3_column_text(s, col);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

// SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass temporaries. Parameters count
// from 1, columns in column_text from 0.
void bind_text(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs several statements in turn and stops at the first failure; what ran before is not undone
// here.
bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied first and then freed; freeing null does
        // nothing.
        error = msg != nullptr ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Compiles only the first statement in `sql`; text after it is ignored.
StmtPtr prepare(sqlite3* db, const std::string& sql, std::string& error) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(s);
        return nullptr;
    }
    return StmtPtr(s);
}

// Call it right after the failure: another call on `db` may replace the error it reads.
std::string read_failure(sqlite3* db) {
    // Opening leaves no handle at all only when SQLite could not allocate one.
    if (db == nullptr) {
        return "内存不足";
    }
    const char* cause = "SQLite 报告错误";
    // The low byte is the primary code, so detailed variants share a case: SQLITE_IOERR_READ is
    // 266, and 266 & 0xff is 10, SQLITE_IOERR.
    switch (sqlite3_errcode(db) & 0xff) {
        case SQLITE_CORRUPT:
            cause = "文件已损坏";
            break;
        case SQLITE_CANTOPEN:
            cause = "无法打开文件";
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            cause = "没有权限";
            break;
        case SQLITE_IOERR:
            cause = "读取文件时出错";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            cause = "文件被另一个程序锁定";
            break;
        case SQLITE_NOMEM:
            cause = "内存不足";
            break;
        default:
            break;
    }
    // Zero when the operating system reported nothing, and then the message leaves that part out.
    const int system_error = sqlite3_system_errno(db);
    return std::string(cause) + "（" + sqlite3_errmsg(db) +
           (system_error != 0 ? std::string("：") + std::strerror(system_error) : std::string()) + "）";
}

// A connection has one progress handler, so a new flag replaces the earlier one. SQLite keeps the
// bare pointer, so the flag must live until the handler is removed or the connection closes.
void interrupt_when(sqlite3* db, const std::atomic<bool>* stop) {
    if (stop == nullptr) {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        return;
    }
    // Asked every hundred virtual machine steps: a few microseconds apart, and often enough that even a
    // short read of a small catalogue looks at least once.
    sqlite3_progress_handler(
        db, 100,
        [](void* flag) {
            // A nonzero answer breaks off the statement. Relaxed order is enough, as the flag
            // guards no other data.
            return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
        },
        const_cast<std::atomic<bool>*>(stop));
}

}  // namespace mihuotong::service::db
