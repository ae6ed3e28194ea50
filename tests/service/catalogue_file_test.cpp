// The catalogue file when more than one service uses it, when a fill is stopped or was killed, and what a
// refill does with the clicks recorded in the catalogue it replaces.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "catalogue.h"
#include "catalogue_lock.h"
#include "products.h"
#include "service_support.h"

using namespace servicetest;
namespace svc = mihuotong::service;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A failed open is recorded as a non-fatal failure with its error text and gives null, so the
// caller asserts the result before using it. Tests that expect a refusal call svc::Catalogue::open
// themselves.
std::unique_ptr<svc::Catalogue> open_catalogue(const svc::CatalogueOptions& o) {
    std::string error;
    auto c = svc::Catalogue::open(o, error);
    EXPECT_TRUE(c) << error;
    return c;
}

// Rows of one query on the file, columns joined by '|'.
std::vector<std::string> rows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    // Read-only, so looking at the file can neither create nor change it. A file that does not
    // open or a statement that does not compile gives an empty result, the same as a query without
    // rows.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                std::string row;
                for (int col = 0; col < sqlite3_column_count(s); ++col) {
                    const auto* text = sqlite3_column_text(s, col);
                    // SQLite returns a null pointer for a NULL column, which std::string must not
                    // be built from; it becomes an empty field, so 1, NULL, a reads "1||a".
                    row +=
                        (col > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
                }
                out.push_back(row);
            }
        }
        // Finalized before the close, because sqlite3_close refuses a connection that still has
        // statements. After a failed prepare the pointer is null and this does nothing.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// The key is pasted into the SQL as it stands, so it must hold no quote. A missing key reads as an
// empty string.
std::string meta(const std::string& path, const std::string& key) {
    const auto r = rows(path, "SELECT value FROM meta WHERE key = '" + key + "'");
    return r.empty() ? std::string() : r.front();
}

// The id sets the order but is left out of the row, so rows read before and after a refill can be
// compared even if their ids differ.
std::vector<std::string> clicks(const std::string& path) {
    return rows(path, "SELECT at, platform, goods_id, pub_id FROM clicks ORDER BY id");
}

class CatalogueFileTest : public ::testing::Test {
  protected:
    svc::CatalogueOptions options(std::uint64_t seed, int per_platform) const {
        // Filled by position: path, seed, products per platform. The remaining options keep their
        // defaults until a test sets them.
        return {path_, seed, per_platform};
    }
    // Must stay above path_, which is initialised from it. GoogleTest builds a new fixture for
    // every test, so no catalogue passes from one test to the next.
    TempDir dir_;
    const std::string path_ = dir_.file("catalogue.sqlite");
};

TEST_F(CatalogueFileTest, ServicesShareTheFileButNoneReplacesItUnderAnother) {
    auto serving = open_catalogue(options(5, 20));
    ASSERT_TRUE(serving);
    EXPECT_TRUE(serving->filled());
    {
        auto same = open_catalogue(options(5, 20));
        ASSERT_TRUE(same) << "a second service with the same options shares the file";
        // Not filled means this open took the catalogue as it found it. It closes at the end of
        // the block, leaving the first one as the sole holder for the refusals below.
        EXPECT_FALSE(same->filled());
    }
    // One differs in the seed alone, the other in the number of products alone; either is enough
    // to need a refill.
    for (const auto& other : {options(6, 20), options(5, 24)}) {
        std::string error;
        EXPECT_FALSE(svc::Catalogue::open(other, error));
        EXPECT_NE(error.find("另一个 mihuotong-service 正在用 " + path_ + " 应答"), std::string::npos)
            << error;
        EXPECT_NE(error.find("另一个 --db"), std::string::npos) << error;
    }
    EXPECT_EQ(meta(path_, "seed"), "5");
    // 20 products on each of five platforms.
    EXPECT_EQ(serving->product_count(), 100) << "the serving catalogue still answers";
    // The goods id follows from seed, platform and index, so the test can name a product without
    // querying for it. Finding it shows that the products of seed 5 are still in place.
    EXPECT_TRUE(serving->find(1, svc::make_product(5, 1, 3).goods_id));
    // The holder has to go first: the same options (6, 20) were refused above while it was open.
    serving.reset();
    auto refilled = open_catalogue(options(6, 20));
    ASSERT_TRUE(refilled) << "refilled once nobody answers from the file";
    EXPECT_TRUE(refilled->filled());
    EXPECT_EQ(meta(path_, "seed"), "6");
}

TEST_F(CatalogueFileTest, WaitsForAnotherServicesFillAndSaysSo) {
    // The test plays the other service by holding the fill lock without writing a catalogue. The
    // opener therefore still has to do the whole fill once the lock is free.
    svc::CatalogueLock filler;
    std::string error;
    ASSERT_TRUE(filler.open(path_, error)) << error;
    ASSERT_EQ(filler.try_fill(error), svc::CatalogueLock::Result::taken);

    std::promise<std::string> told;
    std::once_flag once;
    svc::CatalogueOptions o = options(5, 20);
    // The callback may run more than once, and a second set_value on a promise would throw;
    // call_once keeps the first text.
    o.notice = [&](const std::string& text) { std::call_once(once, [&] { told.set_value(text); }); };
    auto opening = std::async(std::launch::async, [&] { return open_catalogue(o); });
    auto notice = told.get_future();
    ASSERT_EQ(notice.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(notice.get(), "正在等待另一个 mihuotong-service 填充 " + path_);
    // Still blocked after the notice, so the open really waits for the lock and does not merely
    // report it.
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Has to come before opening.get(), which would otherwise wait for an open that is itself
    // waiting for this lock.
    filler.release_fill();
    auto c = opening.get();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->product_count(), 100);
}

// A stop raised before the catalogue is ready ends the open at the next look, wherever that is, and leaves
// the file as it was.
TEST_F(CatalogueFileTest, StopEndsTheOpenAndLeavesTheFileAsItWas) {
    // Raised from the start, so each block below shows which step notices it first; the error text
    // tells the steps apart.
    std::atomic<bool> stop{true};
    {
        SCOPED_TRACE("no file yet: the fill ends before it writes");
        svc::CatalogueOptions o = options(5, 20);
        o.stop = &stop;
        std::string error;
        EXPECT_FALSE(svc::Catalogue::open(o, error));
        EXPECT_EQ(error, "填充被中断；" + path_ + " 保持原样");
        // The lock file alone remains: neither a catalogue nor a temporary fill file.
        EXPECT_EQ(dir_.names(), std::vector<std::string>{"catalogue.sqlite.lock"});
    }
    {
        SCOPED_TRACE("a current file: reading it ends");
        // Opened without the stop, so this fill completes. The result is dropped at once, and
        // nobody holds the file during the next open.
        ASSERT_TRUE(open_catalogue(options(5, 20)));
        // The same options need no refill, so the stop is met while reading and the message
        // differs from that of a fill.
        svc::CatalogueOptions o = options(5, 20);
        o.stop = &stop;
        std::string error;
        EXPECT_FALSE(svc::Catalogue::open(o, error));
        EXPECT_EQ(error, "读取商品库 " + path_ + " 时被停止");
        EXPECT_EQ(meta(path_, "seed"), "5");
    }
    {
        SCOPED_TRACE("another service filling: the wait ends");
        svc::CatalogueLock filler;
        std::string error;
        ASSERT_TRUE(filler.open(path_, error)) << error;
        ASSERT_EQ(filler.try_fill(error), svc::CatalogueLock::Result::taken);
        // Seed 6 does not match the file's 5, so this open needs the fill lock that filler holds
        // until the block ends.
        svc::CatalogueOptions o = options(6, 20);
        o.stop = &stop;
        EXPECT_FALSE(svc::Catalogue::open(o, error));
        EXPECT_EQ(error, "等待另一个 mihuotong-service 填充 " + path_ + " 时被停止");
    }
}

// A large fill stopped from another thread, as the program's signal thread does: while the thumbnails are
// drawn, and while products are written (the temporary file has grown).
TEST_F(CatalogueFileTest, StopDuringALongFillEndsItPromptly) {
    struct Case {
        const char* when;
        std::uintmax_t written;  // bytes in the temporary file before the stop
    };
    // The second case stops once 6 MiB (6 * 1048576 = 6291456 bytes) have been written.
    for (const Case& c : {Case{"drawing", 0}, Case{"writing", 6u << 20}}) {
        SCOPED_TRACE(c.when);
        std::atomic<bool> stop{false};
        // Large enough to take many seconds; small enough to spare memory on a shared machine.
        svc::CatalogueOptions o = options(9, 200000);
        o.stop = &stop;
        std::string error;
        // The other thread writes error, so it is read only after opening.get() has returned.
        auto opening = std::async(std::launch::async, [&] { return svc::Catalogue::open(o, error); });
        ASSERT_TRUE(dir_.wait_for_fill("catalogue.sqlite", c.written, 120));
        const auto t0 = Clock::now();
        stop = true;
        // Allows more than the 3 s checked below, so a stop that takes 4 s, say, is still measured
        // and printed before it fails.
        ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_FALSE(opening.get());
        EXPECT_LT(secs, 3.0);
        std::printf("stop while %s: the open ended %.3f s after the stop\n", c.when, secs);
        EXPECT_EQ(error, "填充被中断；" + path_ + " 保持原样");
        // The stopped fill has removed its own temporary file as well.
        EXPECT_EQ(dir_.names(), std::vector<std::string>{"catalogue.sqlite.lock"});
    }
}

TEST_F(CatalogueFileTest, LeftoversOfKilledFillsGoOthersStay) {
    ASSERT_TRUE(open_catalogue(options(5, 20)));
    // A fill's temporary file is the catalogue's name, ".fill-" and six letters or digits;
    // SQLite's side files add -wal, -shm or -journal.
    const std::vector<std::string> leftovers = {
        "catalogue.sqlite.fill-Ab3xY9", "catalogue.sqlite.fill-Ab3xY9-wal",
        "catalogue.sqlite.fill-Ab3xY9-shm", "catalogue.sqlite.fill-000000-journal"};
    // Near misses: a tail of another form, seven characters, four characters, another catalogue's
    // name, and a different word before the dash.
    const std::vector<std::string> others = {"catalogue.sqlite.fill-notes.txt",
                                             "catalogue.sqlite.fill-Ab3xY9Z", "catalogue.sqlite.fill-Ab3x",
                                             "other.sqlite.fill-Ab3xY9", "catalogue.sqlite.filling-Ab3xY9"};
    for (const auto& name : leftovers) {
        std::ofstream(dir_.file(name)) << "half a catalogue";
    }
    for (const auto& name : others) {
        std::ofstream(dir_.file(name)) << "somebody's file";
    }
    // The name fits the pattern, but it is a directory, and those stay.
    fs::create_directory(dir_.file("catalogue.sqlite.fill-Dir123"));
    // The leftovers are made once, so the first pass shows that an open without a fill already
    // clears them. The second shows that a refill spares the other files and leaves nothing of its
    // own.
    for (const auto& o : {options(5, 20), options(5, 24)}) {
        SCOPED_TRACE(o.products_per_platform);
        ASSERT_TRUE(open_catalogue(o)) << "a current file, then one to refill";
        std::vector<std::string> expected = others;
        expected.insert(expected.end(),
                        {"catalogue.sqlite", "catalogue.sqlite.fill-Dir123", "catalogue.sqlite.lock"});
        // The lists are compared element by element, so the order has to match too.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir_.names(), expected);
    }
}

// A refill carries over the clicks whose product is in the new catalogue (same platform and goods id) with
// their time and publisher, and counts the others as dropped.
TEST_F(CatalogueFileTest, RefillCarriesClicksOverOrCountsThemDropped) {
    struct Click {
        int platform;
        int index;
    };
    // Product 0 of platform 1 comes twice, since repeated clicks must stay separate rows. With 20
    // products the last index is 19, so 19 is kept while 22 and 23 fall outside.
    const std::vector<Click> made = {{1, 0}, {0, 22}, {4, 19}, {2, 23}, {1, 0}};
    // The first catalogue has seed 5 and 24 products per platform. Cutting it to 20 carries three
    // clicks and drops two; seed 6 gives other goods ids, so all five are dropped although the
    // number of products is unchanged.
    const struct {
        const char* what;
        std::uint64_t seed;
        int per_platform;
        std::vector<bool> kept;
    } cases[] = {
        {"more products", 5, 30, {true, true, true, true, true}},
        {"fewer products", 5, 20, {true, false, true, false, true}},
        {"another seed", 6, 24, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the clicks of the previous case would be carried into the first catalogue
        // of the next.
        fs::remove(path_);
        std::vector<std::string> recorded;
        {
            auto first = open_catalogue(options(5, 24));
            ASSERT_TRUE(first);
            for (const Click& k : made) {
                std::string error;
                ASSERT_TRUE(first->record_click(k.platform,
                                                svc::make_product(5, k.platform, k.index).goods_id,
                                                "60000" + std::to_string(k.index), error))
                    << error;
            }
            // Read before the refill, while the catalogue is still open; it closes with the block,
            // or the refill would be refused.
            recorded = clicks(path_);
        }
        // The loop below indexes recorded by the positions of made.
        ASSERT_EQ(recorded.size(), made.size());
        auto second = open_catalogue(options(c.seed, c.per_platform));
        ASSERT_TRUE(second);
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < made.size(); ++k) {
            if (c.kept[k]) {
                expected.push_back(recorded[k]);
            }
        }
        // Whole rows are compared, so the time, the publisher and the order must survive too.
        EXPECT_EQ(clicks(path_), expected);
        const svc::FillReport& r = second->fill_report();
        EXPECT_TRUE(r.filled);
        EXPECT_EQ(r.clicks_carried, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(r.clicks_dropped, static_cast<std::int64_t>(made.size() - expected.size()));
        EXPECT_EQ(r.clicks_unreadable, "");
    }
}

TEST_F(CatalogueFileTest, ClicksStillInTheLogOfAKilledServiceAreCarriedOver) {
    const std::string copy = dir_.file("copy.sqlite");
    {
        auto serving = open_catalogue(options(5, 20));
        ASSERT_TRUE(serving);
        std::string error;
        ASSERT_TRUE(serving->record_click(1, svc::make_product(5, 1, 4).goods_id, "600001", error)) << error;
        // In WAL mode a commit goes to the -wal file first, and the last connection to close
        // normally merges and deletes it. The copies must therefore be made while the service is
        // open.
        ASSERT_TRUE(fs::exists(path_ + "-wal")) << "the click is not yet in the file itself";
        // What a service killed now would leave.
        fs::copy_file(path_, copy);
        // SQLite finds the log by the database's name plus -wal, so it has to be renamed with the
        // copy. The -shm index can be left behind, as SQLite rebuilds it from the log.
        fs::copy_file(path_ + "-wal", copy + "-wal");
    }
    // 24 instead of 20 products forces a refill; with the same seed, product 4 is in both
    // catalogues.
    svc::CatalogueOptions o = options(5, 24);
    o.path = copy;
    auto refilled = open_catalogue(o);
    ASSERT_TRUE(refilled);
    EXPECT_EQ(refilled->fill_report().clicks_carried, 1);
    EXPECT_EQ(clicks(copy).size(), 1u);
}

TEST_F(CatalogueFileTest, ClicksThatCannotBeReadAreReportedAndTheFillGoesOn) {
    ASSERT_TRUE(open_catalogue(options(5, 20)));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // An expectation, not an assertion, so the connection is closed even if the drop fails.
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE clicks", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The changed product count forces the refill that tries to read the missing table.
    auto refilled = open_catalogue(options(5, 24));
    ASSERT_TRUE(refilled);
    const svc::FillReport& r = refilled->fill_report();
    EXPECT_TRUE(r.filled);
    EXPECT_NE(r.clicks_unreadable.find("no such table: clicks"), std::string::npos) << r.clicks_unreadable;
    EXPECT_EQ(refilled->product_count(), 120);
}

// A click the catalogue cannot take (here another writer holds the file longer than SQLite waits) still
// shows the product page, is logged with what was clicked and why it was lost, and is not counted.
TEST_F(CatalogueFileTest, ClickThatCannotBeSavedIsLoggedAndNotCounted) {
    std::promise<std::string> logged;
    std::once_flag once;
    svc::ServiceOptions o = small_options(path_);
    // The first line logged is the one compared below, so the service must log nothing before the
    // lost click.
    o.log = [&](const std::string& text) { std::call_once(once, [&] { logged.set_value(text); }); };
    auto s = start(o);
    ASSERT_TRUE(s);
    // Platform 1 is the jd of the request path.
    const std::string goods = svc::make_product(7, 1, 3).goods_id;

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
    // Takes the write lock at once without changing anything; a plain BEGIN would take no lock
    // until its first statement.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto c = client_for(*s);
    const Reply page = get(*c, "/go/jd/" + goods + "?pub=" + mihuotong::config::pub_id);
    auto line = logged.get_future();
    // The lock is held until the loss is logged; released earlier, it could let the click be saved
    // after all.
    ASSERT_EQ(line.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<h1>"), std::string::npos);
    EXPECT_EQ(line.get(), "无法记录点击（京东，商品 " + goods + "，推广者 " + mihuotong::config::pub_id +
                              "）：database is locked");
    EXPECT_EQ(parse(get(*c, "/stats").body)["clicks"].GetUint64(), 0u);
    EXPECT_TRUE(clicks(path_).empty());
}

}  // namespace
