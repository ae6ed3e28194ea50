/*
 * Fills a new catalogue database in one transaction: images, products with a trigram index for
 * each platform, clicks carried over from the catalogue being replaced, then the meta rows. The
 * steps share one SQLite connection and run in a fixed order, since products need the ids of the
 * stored images and clicks are matched against the products. Each step returns false with a
 * message in the error string, and the first failure ends the fill. A stop is noticed by polling
 * while products are made and by interrupting SQLite while it works.
 */
#include "catalogue_fill_steps.h"

#include <algorithm>
#include <utility>

#include "catalogue_db.h"

namespace mihuotong::service::fill {

using namespace db;

namespace {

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
        // Sales are negated so that an ascending sort puts the largest first, and the index breaks
        // ties. Sales of 50, 90 and 50 give (-50,0), (-90,1), (-50,2), which sort to positions 1,
        // 0, 2.
        order.emplace_back(-made.back().sales, i);
    }
    std::sort(order.begin(), order.end());
    return true;
}

// One product's row, and its name and shop in its platform's trigram index.
bool insert_product(sqlite3* db, sqlite3_stmt* st, sqlite3_stmt* fts, const Product& pr,
                    std::int64_t image_id, std::string& error) {
    // A statement that has been stepped refuses new bindings until it is reset. Reset keeps the
    // old bindings, so a missing shop or sales tip must be bound as null, or the previous
    // product's value would be stored again.
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, pr.platform);
    sqlite3_bind_int(st, 2, pr.index);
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
    sqlite3_bind_int64(st, 14, image_id);
    if (sqlite3_step(st) != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_reset(fts);
    // The index entry takes the rowid of the product row just inserted. The index is contentless
    // and cannot give its text back, so this number is what leads from a match to its product.
    sqlite3_bind_int64(fts, 1, sqlite3_last_insert_rowid(db));
    bind_text(fts, 2, pr.name);
    bind_text(fts, 3, pr.shop.value_or(""));
    if (sqlite3_step(fts) != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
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
        // Rows go in by rank, so within a platform rowids rise from the best seller down.
        for (const auto& ranked : order) {
            const Product& pr = made[static_cast<std::size_t>(ranked.second)];
            const int i = pr.index;
            // Image ids lie platform after platform, distinct of them for each, and products
            // beyond that number share them in turn. With 3 distinct images, product 7 of platform
            // 2 takes entry 2 * 3 + 7 % 3 = 7. The product's own index is used, not its rank, so
            // sales do not affect its picture.
            const std::int64_t image_id = image_ids[static_cast<std::size_t>(p * distinct + i % distinct)];
            if (!insert_product(db, s.get(), fts.get(), pr, image_id, error)) {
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
    // Owned before the result is checked, because SQLite usually hands out a handle even when
    // opening fails, and it must still be closed.
    DbPtr old(raw);
    if (rc != SQLITE_OK) {
        report.clicks_unreadable = old ? sqlite3_errmsg(old.get()) : "out of memory";
        return true;
    }
    interrupt_when(old.get(), o.stop);
    StmtPtr read = prepare(old.get(), "SELECT at, platform, goods_id, pub_id FROM clicks ORDER BY id",
                           report.clicks_unreadable);
    // ?2 is the platform's text as the click stored it, ?5 its index as products store it. A click
    // without a matching product inserts no row, yet the step still succeeds.
    StmtPtr write = prepare(db,
                            "INSERT INTO clicks(at, platform, goods_id, pub_id) SELECT ?1, ?2, ?3, ?4 "
                            "WHERE EXISTS (SELECT 1 FROM products WHERE platform = ?5 AND goods_id = ?3)",
                            error);
    if (!write) {
        return false;
    }
    // Starts as done so that when the read could not be prepared, the check after the loop leaves
    // that error message in place.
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
        sqlite3_bind_int(write.get(), 5, platform_index(*platform));
        if (sqlite3_step(write.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
        ++(sqlite3_changes(db) > 0 ? report.clicks_carried : report.clicks_dropped);
    }
    // Tested before the read's result: a stop interrupts the read too, and would otherwise pass
    // for unreadable clicks and let the fill go on.
    if (stopping(o)) {
        error = interrupted;
        return false;
    }
    if (step != SQLITE_DONE) {
        // Clicks copied before the read broke off stay in the new catalogue.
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

}  // namespace

// The file at path must already exist, as it is opened without the create flag. An empty replaced
// means there are no clicks to carry over.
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
    // The journal mode cannot change to or from WAL inside a transaction, so it is set before
    // BEGIN and after COMMIT. With the journal off, a failed fill cannot be rolled back.
    const bool ok = draw_all(images, o, error) &&
                    exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", error) &&
                    exec(db.get(), schema_sql, error) && insert_images(db.get(), images, image_ids, error) &&
                    insert_products(db.get(), o, image_ids, error) &&
                    (replaced.empty() || carry_clicks(db.get(), replaced, o, report, error)) &&
                    insert_meta(db.get(), o, error) &&
                    exec(db.get(), "COMMIT; PRAGMA journal_mode=WAL", error);
    // An interrupted statement leaves SQLite's own message, so a stop is given the same error
    // whichever step it hit.
    if (!ok && stopping(o)) {
        error = interrupted;
    }
    return ok;
}

}  // namespace mihuotong::service::fill
