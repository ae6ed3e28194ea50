// Keyword searches and featured lists against a loopback fake of the affiliate service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "getdata/exchange.h"
#include "getdata/getdata.h"
#include "getdata/json.h"
#include "time_scale.h"

namespace {

using getdata::CallResult;
using getdata::Field;
using getdata::Lookup;
using getdata::Platform;
using getdata::ProductRow;
using test_support::Answer;
using test_support::FakeService;

// The comma goes in front of a part once `out` holds something, so {"1","2"} gives "1,2" and an
// empty list gives "". A leading empty part leaves `out` empty and so gets no comma after it:
// {"","a"} gives "a".
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

// The items are pasted in as raw JSON, neither escaped nor checked, so a test can hand in elements
// of whatever shape it needs. With no items the answer is {"data":[]}.
std::string search_answer(const std::vector<std::string>& items) {
    return R"({"data":[)" + join(items) + "]}";
}

// The name lands between the quotes as it is, so a quote or backslash in it would change the JSON.
// Items built here share goodsId 1 and differ by name alone.
std::string named_item(const std::string& name) {
    return R"({"goodsName":")" + name + R"(","goodsId":1})";
}

// Each link key carries a value of its own, so the link in a row tells which key was read: U for
// url, S for short_click_url, C for click_url.
const char* const all_links = R"({"data":{"url":"U","short_click_url":"S","click_url":"C"}})";

// GoogleTest builds a new fixture for each test, so every test has its own fake with no queued
// answers, recorded requests or connections left from another. A test queues answers by path,
// makes one or more calls, then compares the returned rows, failure and request count with what
// the fake recorded. Answers on one path are handed out in the order they were queued, so the
// order of the queueing lines decides which item gets which conversion.
class Client : public ::testing::Test {
  protected:
    // Runs once for the whole suite, before the first fixture exists, and so before any test
    // starts threads of its own.
    static void SetUpTestSuite() { getdata::http::global_init(); }

    FakeService fake;
    // Built anew at each call from the fake's current address. The two ids differ from each other,
    // so a request that mixed them up would show in the recorded body.
    getdata::Settings settings() const { return {fake.base_url(), "518006", "2718"}; }

    // The status is set apart from the body, so a test can pair a usable body with an error
    // status.
    void answer_search(const std::string& body, int status = 200) {
        fake.queue("/union/search", Answer{status, body});
    }
    void answer_featured(const std::string& body) { fake.queue("/union/jingxuan", Answer{200, body}); }
    void answer_convert(const std::string& body, int status = 200) {
        fake.queue("/union/convert", Answer{status, body});
    }
    // For tests in which platform, page and keyword don't matter; the page size of 20 asks nothing
    // of the fake, which returns whatever was queued.
    CallResult search_jd(const std::string& keyword = "kw") {
        return getdata::search(settings(), Platform::Jd, 1, 20, keyword);
    }
    // Names come out in row order, so one comparison checks both which items survived and that
    // they kept their order.
    std::vector<std::string> goods_names(const CallResult& r) const {
        std::vector<std::string> names;
        for (const ProductRow& row : r.rows)
            names.push_back(row.at(getdata::col_goods_name).str());
        return names;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Requests on the wire

TEST_F(Client, SearchAndConversionRequestsHaveTheMembersInOrderAndKind) {
    // This id is above 2^53, so a detour through a double would change its digits: the nearest
    // double is 1234567890123456768.
    answer_search(R"({"data":[{"goodsId":1234567890123456789}]})");
    answer_convert(all_links);
    // The blanks at both ends and inside the keyword must reach the service unchanged, as the
    // expected body shows.
    const CallResult r = getdata::search(settings(), Platform::Jd, 3, 20, "  手机 壳 ");
    ASSERT_EQ(r.rows.size(), 1u);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/union/search");
    // Bodies are compared as text, not as parsed JSON, because the order and the kind of the
    // members matter here: sid is the string "2718" in the search but the number 2718 in the
    // conversion.
    EXPECT_EQ(
        reqs[0].body,
        R"({"pub_id":"518006","sid":"2718","is_blockword":2,"keyword":"  手机 壳 ","source":"jd","page":3,)"
        R"("pageSize":20})");
    EXPECT_EQ(reqs[1].path, "/union/convert");
    EXPECT_EQ(reqs[1].body, R"({"pub_id":"518006","source":"jd","goodsId":1234567890123456789,"sid":2718})");
    for (const auto& q : reqs) {
        EXPECT_EQ(q.method, "POST");
        EXPECT_EQ(q.header("Content-Type"), "application/json");
    }
}

TEST_F(Client, SiteIdWithLeadingZeroGoesAsTheSameNumber) {
    answer_search(R"({"data":[{"goodsId":5}]})");
    answer_convert(all_links);
    getdata::Settings s = settings();
    // A JSON number may not start with a zero, so the conversion, which sends sid as a number, has
    // to write 718, while the search keeps the string "0718".
    s.sid = "0718";
    getdata::search(s, Platform::Pdd, 1, 20, "k");
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[0].body.find(R"("sid":"0718")"), std::string::npos) << reqs[0].body;
    EXPECT_EQ(reqs[1].body, R"({"pub_id":"518006","source":"pdd","goodsId":5,"sid":718})");
}

// The settings hold sid 2718, yet the conversions of a featured list carry 123456, and the list
// request itself has no sid at all. The text id T-1 also shows that a string goodsId goes back
// with its quotes.
TEST_F(Client, FeaturedRequestsHaveTheirMembersAndSid123456) {
    answer_featured(R"({"data":[{"goodsId":"T-1"}]})");
    answer_convert(all_links);
    const CallResult r = getdata::featured(settings(), Platform::Pdd, 2);
    ASSERT_EQ(r.rows.size(), 1u);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/union/jingxuan");
    EXPECT_EQ(reqs[0].body, R"({"pub_id":"518006","type":1,"source":"pdd","page":2,"pageSize":20})");
    EXPECT_EQ(reqs[1].body, R"({"pub_id":"518006","source":"pdd","goodsId":"T-1","sid":123456})");
}

TEST_F(Client, GoodsIdIsEchoedWithItsKindAndDigits) {
    struct Case {
        const char* member;  // the item's goodsId member, or "" for none
        const char* echoed;
        Field field6_without_link;
    };
    // The ids are picked to expose any conversion on the way: thirty digits overflow 64 bits,
    // 12.50 would lose its last zero as a double, and 1e400 is beyond a double's range. A missing
    // goodsId is sent as null, just like an explicit null, while an empty string stays an empty
    // string.
    const Case cases[] = {
        {R"("goodsId":1234567890123456789)", "1234567890123456789", Field()},
        {R"("goodsId":123456789012345678901234567890)", "123456789012345678901234567890", Field()},
        {R"("goodsId":-42)", "-42", Field()},
        {R"("goodsId":12.50)", "12.50", Field()},
        {R"("goodsId":1e400)", "1e400", Field()},
        {R"("goodsId":"3_889_000")", R"("3_889_000")", Field()},
        {R"("goodsId":"")", R"("")", Field()},
        {R"("goodsId":null)", "null", Field()},
        {"", "null", Field()},
        {R"("goodsId":[1,"a"])", R"([1,"a"])", Field()},
        {R"("goodsId":{"x":true})", R"({"x":true})", Field()},
    };
    for (const Case& c : cases) {
        // The comma is written only when there is a member to follow it, so the case without a
        // goodsId becomes {"goodsName":"g"} and remains valid JSON.
        const std::string item = std::string(R"({"goodsName":"g")") + (*c.member ? "," : "") + c.member + "}";
        answer_search(search_answer({item}));
        // An empty data object keeps the row but gives it no link, which leaves field 6 empty for
        // the check below.
        answer_convert(R"({"data":{}})");
        const CallResult r = search_jd();
        ASSERT_EQ(r.rows.size(), 1u) << c.member;
        // The goods id never stays in the row: field 6 is the link, absent here.
        EXPECT_EQ(r.rows[0][getdata::col_purchase_link], c.field6_without_link) << c.member;
        // The fake goes on recording through the whole loop, so the last conversion is the one
        // that belongs to this case.
        const auto converts = fake.requests_to("/union/convert");
        ASSERT_FALSE(converts.empty());
        EXPECT_EQ(converts.back().body, std::string(R"({"pub_id":"518006","source":"jd","goodsId":)") +
                                            c.echoed + R"(,"sid":2718})")
            << c.member;
    }
}

TEST_F(Client, NineOperationsUseTheirPlatformAndPath) {
    // `call` is a plain function pointer, which works because the lambdas in the table capture
    // nothing. `link` is the value from `all_links` that the platform's own key yields.
    struct Case {
        getdata::ProductList (*call)();
        const char* path;
        const char* source;
        const char* label;
        const char* link;
    };
    const Case cases[] = {
        {[] { return getsearchdata_tb(1, 20, "k"); }, "/union/search", "taobao", "淘宝", "S"},
        {[] { return getsearchdata_jd(1, 20, "k"); }, "/union/search", "jd", "京东", "U"},
        {[] { return getsearchdata_pdd(1, 20, "k"); }, "/union/search", "pdd", "拼多多", "U"},
        {[] { return getsearchdata_vip(1, 20, "k"); }, "/union/search", "vip", "唯品会", "U"},
        {[] { return getsearchdata_douyin(1, 20, "k"); }, "/union/search", "douyin", "抖音", "C"},
        {[] { return get_data_jp_taobao(1); }, "/union/jingxuan", "taobao", "淘宝", "S"},
        {[] { return get_data_jp_jd(1); }, "/union/jingxuan", "jd", "京东", "U"},
        {[] { return get_data_jp_pdd(1); }, "/union/jingxuan", "pdd", "拼多多", "U"},
        {[] { return get_data_jp_vip(1); }, "/union/jingxuan", "vip", "唯品会", "U"},
    };
    // The nine functions take no settings and read the process-wide defaults, so these are pointed
    // at the fake for the loop and put back after it.
    const getdata::Settings before = getdata::default_settings();
    getdata::set_default_settings(settings());
    for (const Case& c : cases) {
        fake.queue(c.path, Answer{200, search_answer({named_item("g")})});
        answer_convert(all_links);
        // These functions return the list alone, with no failure beside it, so the row count is
        // the first sign that a call went wrong.
        const getdata::ProductList rows = c.call();
        ASSERT_EQ(rows.size(), 1u) << c.source << c.path;
        EXPECT_EQ(rows[0][getdata::col_platform], Field::text(c.label));
        EXPECT_EQ(rows[0][getdata::col_purchase_link], Field::text(c.link)) << c.source << c.path;
        // Five of the cases share the search path and four the featured one, so the latest record
        // on the path is the one to look at.
        const auto first = fake.requests_to(c.path);
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first.back().body.find(std::string(R"("source":")") + c.source + "\""), std::string::npos);
        const auto converts = fake.requests_to("/union/convert");
        EXPECT_NE(converts.back().body.find(std::string(R"("source":")") + c.source + "\""),
                  std::string::npos);
    }
    getdata::set_default_settings(before);
}

// ---------------------------------------------------------------------------------------------------------
// Rows

TEST_F(Client, RowFieldsFromAnItem) {
    // Three items: one complete, one with nothing but an id, and one whose members have unexpected
    // kinds.
    answer_search(search_answer({
        R"({"shopName":"旗舰店","goodsName":"手机壳","marketPrice":"99.00","price":79,"sales_tip":320,)"
        R"("goodsId":"G1","goodsThumbUrl":"http://img/1.jpg","extra":[1,2]})",
        R"({"goodsId":2})",
        R"({"shopName":7,"goodsName":null,"marketPrice":" 1e2 ","price":"七十","sales_tip":"月销1万+",)"
        R"("goodsId":3,"goodsThumbUrl":false})",
    }));
    // A different link for each conversion shows that every row gets the answer to its own
    // request.
    answer_convert(R"({"data":{"url":"https://u.jd.com/a"}})");
    answer_convert(R"({"data":{"url":"https://u.jd.com/b"}})");
    answer_convert(R"({"data":{"url":"https://u.jd.com/c"}})");
    const CallResult r = search_jd();
    EXPECT_FALSE(r.failure);
    // Prices become reals from numbers and from numeric text, blanks around it included: " 1e2 "
    // gives 100.0, while "七十" gives an empty field. Sales are turned into text, so 320 becomes
    // "320" and a missing value the word "None". Shop name and picture keep the kind they came
    // with, hence the whole number 7 and the boolean false.
    const std::vector<ProductRow> expected = {
        {Field::text("京东"), Field::text("旗舰店"), Field::text("手机壳"), Field::real(99.0),
         Field::real(79.0), Field::text("320"), Field::text("https://u.jd.com/a"),
         Field::text("http://img/1.jpg")},
        {Field::text("京东"), Field(), Field(), Field(), Field(), Field::text("None"),
         Field::text("https://u.jd.com/b"), Field()},
        {Field::text("京东"), Field::whole("7"), Field(), Field::real(100.0), Field(),
         Field::text("月销1万+"), Field::text("https://u.jd.com/c"), Field::boolean(false)},
    };
    EXPECT_EQ(r.rows, expected);
    // One search and three conversions.
    EXPECT_EQ(r.requests, 4);
}

TEST_F(Client, FeaturedPricesFollowThePlatform) {
    struct Case {
        Platform platform;
        Field market;
        Field price;
    };
    // Every platform gets the same item, with marketPrice as the text "99.5" and price as the
    // number 79. Jd and Vip turn both into reals, Taobao only the market price, and Pdd passes
    // both on as they came.
    const Case cases[] = {
        {Platform::Jd, Field::real(99.5), Field::real(79.0)},
        {Platform::Vip, Field::real(99.5), Field::real(79.0)},
        {Platform::Taobao, Field::real(99.5), Field::whole("79")},
        {Platform::Pdd, Field::text("99.5"), Field::whole("79")},
    };
    for (const Case& c : cases) {
        answer_featured(search_answer({R"({"marketPrice":"99.5","price":79,"goodsId":1})"}));
        answer_convert(all_links);
        const CallResult r = getdata::featured(settings(), c.platform, 1);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0][getdata::col_market_price], c.market) << static_cast<int>(c.platform);
        EXPECT_EQ(r.rows[0][getdata::col_price], c.price) << static_cast<int>(c.platform);
    }
}

TEST_F(Client, DouyinHasNoFeaturedList) {
    const CallResult r = getdata::featured(settings(), Platform::Douyin, 1);
    EXPECT_TRUE(r.rows.empty());
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, getdata::FailureKind::refused) << r.failure->text;
    EXPECT_EQ(r.failure->text.find("抖音"), std::string::npos) << "the caller names the platform";
    // The refusal is decided before anything is sent; no request reaches the service.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Client, AnswerWithAnErrorStatusIsReadLikeAnyOther) {
    // The status codes 500 and 404 play no part: the bodies are read as usual, and the row is kept
    // without a failure.
    answer_search(search_answer({named_item("A")}), 500);
    answer_convert(all_links, 404);
    const CallResult r = search_jd();
    EXPECT_EQ(goods_names(r), std::vector<std::string>{"A"});
    EXPECT_FALSE(r.failure);
}

// ---------------------------------------------------------------------------------------------------------
// The guarded step

TEST_F(Client, GuardedStepDecidesByTheConversionAnswer) {
    // `kept` says whether the item whose conversion gets `answer` still yields a row; `link` is
    // compared only if it does.
    struct Case {
        const char* answer;
        bool kept;
        Field link;
    };
    // A row is kept when the answer is a JSON object whose data is an object or is missing; a
    // missing or null url then only leaves the link empty. Data that is null, text, a number, a
    // boolean or an array drops the item, and so does an answer that is not an object or does not
    // parse. Of two url members the last one counts.
    const Case cases[] = {
        {R"({"data":{"url":"https://u/1"}})", true, Field::text("https://u/1")},
        {R"({"data":{"url":"https://u/1","url":"https://u/2"}})", true, Field::text("https://u/2")},
        {R"({"code":0,"data":{"url":"L"},"msg":"ok"})", true, Field::text("L")},
        {R"({"data":{"url":123}})", true, Field::whole("123")},
        {R"({"data":{"click_url":"C"}})", true, Field()},
        {R"({"data":{}})", true, Field()},
        {R"({"data":{"url":null}})", true, Field()},
        {R"({"msg":"no data"})", true, Field()},
        {R"({})", true, Field()},
        {R"({"data":null})", false, Field()},
        {R"({"data":"https://u/1"})", false, Field()},
        {R"({"data":1})", false, Field()},
        {R"({"data":true})", false, Field()},
        {R"({"data":false})", false, Field()},
        {R"({"data":[{"url":"https://u/1"}]})", false, Field()},
        {R"([{"data":{"url":"x"}}])", false, Field()},
        {R"("text")", false, Field()},
        {R"(42)", false, Field()},
        {R"(null)", false, Field()},
        {R"(not json)", false, Field()},
        {R"()", false, Field()},
        {R"({"data":{"url":"x")", false, Field()},
    };
    // Search and featured lists go through the same table, so both must decide alike.
    for (bool featured : {false, true}) {
        for (const Case& c : cases) {
            const std::string items = search_answer({named_item("A"), named_item("B"), named_item("C")});
            featured ? answer_featured(items) : answer_search(items);
            // Only the middle item's answer varies. A and C get good ones, so a dropped B must
            // leave its neighbours in place and in order.
            answer_convert(all_links);
            answer_convert(c.answer);
            answer_convert(all_links);
            const CallResult r = featured ? getdata::featured(settings(), Platform::Jd, 1) : search_jd();
            EXPECT_FALSE(r.failure) << c.answer;
            // One list request and three conversions, whether B is kept or not: a dropped item
            // still counts its request and does not stop the next.
            EXPECT_EQ(r.requests, 4) << c.answer;
            const std::vector<std::string> want =
                c.kept ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"A", "C"};
            ASSERT_EQ(goods_names(r), want) << (featured ? "featured " : "search ") << c.answer;
            if (c.kept) {
                // Row 1 is B only when B was kept; after a drop it would be C.
                EXPECT_EQ(r.rows[1][getdata::col_purchase_link], c.link) << c.answer;
            }
        }
    }
}

TEST_F(Client, EachPlatformReadsOnlyItsOwnLinkKey) {
    struct Case {
        Platform platform;
        Field with_all_keys;
        Field with_url_only;
    };
    // Taobao and Douyin do not fall back on url when their own key is missing: their link stays
    // empty, while the row itself remains.
    const Case cases[] = {
        {Platform::Taobao, Field::text("S"), Field()},
        {Platform::Jd, Field::text("U"), Field::text("U")},
        {Platform::Pdd, Field::text("U"), Field::text("U")},
        {Platform::Vip, Field::text("U"), Field::text("U")},
        {Platform::Douyin, Field::text("C"), Field()},
    };
    for (const Case& c : cases) {
        answer_search(search_answer({named_item("A"), named_item("B")}));
        answer_convert(all_links);
        answer_convert(R"({"data":{"url":"U"}})");
        const CallResult r = getdata::search(settings(), c.platform, 1, 20, "k");
        ASSERT_EQ(r.rows.size(), 2u);
        EXPECT_EQ(r.rows[0][getdata::col_purchase_link], c.with_all_keys);
        EXPECT_EQ(r.rows[1][getdata::col_purchase_link], c.with_url_only);
        EXPECT_EQ(r.rows[0][getdata::col_platform].str(), getdata::platform_info(c.platform).label);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The first answer

TEST_F(Client, EmptyDataEndsTheCallAfterOneRequest) {
    // An empty object counts as an empty list here, so it ends the call without a failure.
    for (const char* body : {R"({"data":[]})", R"({"data":{}})", R"({"code":0,"msg":"","data":[]})"}) {
        answer_search(body);
        const CallResult r = search_jd();
        EXPECT_TRUE(r.rows.empty()) << body;
        EXPECT_FALSE(r.failure) << body;
        EXPECT_EQ(r.requests, 1);
    }
    // The fake keeps its records across the loop: three bodies, one request each.
    EXPECT_EQ(fake.requests().size(), 3u);
    EXPECT_TRUE(fake.requests_to("/union/convert").empty());
}

TEST_F(Client, UnusableFirstAnswerGivesNoRowsAndSaysWhy) {
    struct Case {
        std::string body;
        getdata::FailureKind kind;
    };
    using getdata::FailureKind;
    // Text that does not parse is not_json, and an object without data but with a code and msg is
    // service_refused. Other answers here parse but hold no list, which makes them wrong_shape; an
    // object with members in place of the list is one of these, unlike the empty object accepted
    // above. The 200000 open brackets are unclosed and also nested deep enough to exhaust the
    // stack of a parser that recursed without a bound.
    const Case cases[] = {
        {"not json", FailureKind::not_json},
        {"", FailureKind::not_json},
        {R"({"data":[{"goodsId":1})", FailureKind::not_json},
        {std::string(200000, '['), FailureKind::not_json},
        {"[]", FailureKind::wrong_shape},
        {R"("data")", FailureKind::wrong_shape},
        {R"({"code":500,"msg":"busy"})", FailureKind::service_refused},
        {R"({"data":null})", FailureKind::wrong_shape},
        {R"({"data":{"goodsId":1}})", FailureKind::wrong_shape},
        {R"({"data":"x"})", FailureKind::wrong_shape},
        {R"({"data":7})", FailureKind::wrong_shape},
        {R"({"data":true})", FailureKind::wrong_shape},
    };
    for (const Case& c : cases) {
        answer_search(c.body);
        const CallResult r = search_jd();
        // Forty characters are enough to identify the case, and keep the longest body out of the
        // message.
        EXPECT_TRUE(r.rows.empty()) << c.body.substr(0, 40);
        ASSERT_TRUE(r.failure) << c.body.substr(0, 40);
        // The failure's text leaves the platform out, as the caller is the one to name it.
        EXPECT_EQ(r.failure->text.find("京东"), std::string::npos) << r.failure->text;
        EXPECT_EQ(r.failure->kind, c.kind) << r.failure->text;
        EXPECT_EQ(r.requests, 1);
    }
    EXPECT_TRUE(fake.requests_to("/union/convert").empty());
}

TEST_F(Client, UnreachableServiceGivesNoRowsAndSaysWhy) {
    // Taken while the fake still runs, so the address is a real one on which nothing answers after
    // the stop.
    const getdata::Settings gone = settings();
    fake.stop();
    const CallResult r = getdata::search(gone, Platform::Vip, 1, 20, "k");
    EXPECT_TRUE(r.rows.empty());
    ASSERT_TRUE(r.failure);
    // A failed first request is `unreachable`; once rows have been gathered, a lost connection is
    // reported as `page_cut_short` instead.
    EXPECT_EQ(r.failure->kind, getdata::FailureKind::unreachable) << r.failure->text;
    EXPECT_EQ(r.failure->text.find("唯品会"), std::string::npos) << r.failure->text;

    // The functions without settings have no way to pass on a failure, so an unreachable service
    // looks to their callers like an empty list.
    const getdata::Settings before = getdata::default_settings();
    getdata::set_default_settings(gone);
    EXPECT_TRUE(getsearchdata_vip(1, 20, "k").empty());
    EXPECT_TRUE(get_data_jp_vip(1).empty());
    getdata::set_default_settings(before);
}

TEST_F(Client, AnswerOverTheSizeCapGivesNoRows) {
    std::string huge = R"({"data":[{"goodsName":")";
    // 33 MiB of text in a document that is otherwise well formed, so its size is what is left to
    // refuse it for.
    huge.append(33u << 20, 'x');
    huge += R"("}]})";
    answer_search(huge);
    const CallResult r = search_jd();
    EXPECT_TRUE(r.rows.empty());
    EXPECT_TRUE(r.failure);
    EXPECT_TRUE(fake.requests_to("/union/convert").empty());
}

TEST_F(Client, ItemsThatAreNotObjectsAreDropped) {
    // Five of the seven elements are not objects. Only two conversions are queued, and the count
    // below shows that the dropped elements cost no request.
    answer_search(R"({"data":[1,{"goodsName":"A"},"x",null,[],true,{"goodsName":"B"}]})");
    answer_convert(all_links);
    answer_convert(all_links);
    const CallResult r = search_jd();
    EXPECT_EQ(goods_names(r), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(fake.requests_to("/union/convert").size(), 2u);
    EXPECT_FALSE(r.failure);
}

// ---------------------------------------------------------------------------------------------------------
// Conversions that fail outside the guarded step

TEST_F(Client, SecondOfThreeWithDataNullLeavesFirstAndThird) {
    answer_search(search_answer({named_item("A"), named_item("B"), named_item("C")}));
    answer_convert(all_links);
    answer_convert(R"({"data":null})");
    answer_convert(all_links);
    const CallResult r = search_jd();
    EXPECT_EQ(goods_names(r), (std::vector<std::string>{"A", "C"}));
    // The search and all three conversions: the null answer for B does not keep C from being asked
    // for.
    EXPECT_EQ(fake.requests().size(), 4u);
}

TEST_F(Client, ServiceGoneDuringConversionsStopsWithTheRowsSoFar) {
    answer_search(search_answer({named_item("A"), named_item("B"), named_item("C"), named_item("D")}));
    answer_convert(all_links);
    answer_convert(all_links);
    // The test supplies the exchange itself, so it can count the requests and stop the service at
    // an exact point among them.
    getdata::http::Session session;
    int sent = 0;
    const getdata::Exchange exchange = [&](std::string_view path, const std::string& body) {
        // Request 1 is the search, 2 and 3 convert A and B, and 4 is the one for C. Stopping
        // before it is posted makes that request fail, so D is not tried.
        if (++sent == 4)
            fake.stop();  // before the third conversion
        return session.post_json(fake.base_url() + std::string(path), body);
    };
    const CallResult r = getdata::search_with(settings(), Platform::Jd, 1, 20, "k", exchange);
    EXPECT_EQ(goods_names(r), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, getdata::FailureKind::page_cut_short) << r.failure->text;
    EXPECT_EQ(sent, 4);  // no request after the failed one
    // The failed request is counted as well.
    EXPECT_EQ(r.requests, 4);
}

TEST_F(Client, ConversionTimingOutStopsWithTheRowsSoFar) {
    answer_search(search_answer({named_item("A"), named_item("B"), named_item("C")}));
    answer_convert(all_links);
    // Held far longer than the bound below.
    fake.queue(
        "/union/convert",
        Answer{200, all_links, "application/json", {}, test_support::scaled(std::chrono::seconds(20))});
    answer_convert(all_links);
    // Only the total time is changed from the limits used for the service: one second, far below
    // the time the second conversion is held.
    getdata::http::Limits limits = getdata::service_limits();
    limits.total_timeout_ms = 1000;
    getdata::http::Session session(limits);
    // Only the held conversion may reach the limit: the fake's first answer, slow under ThreadSanitizer, is
    // one to a request of its own.
    session.post_json(fake.url("/warm-up"), "{}");
    // Posts through the session that has already been warmed up, under its one-second limit.
    const getdata::Exchange exchange = [&](std::string_view path, const std::string& body) {
        return session.post_json(fake.base_url() + std::string(path), body);
    };
    // Started after the warm-up, so a slow first answer does not count against the bound.
    const auto start = std::chrono::steady_clock::now();
    const CallResult r = getdata::search_with(settings(), Platform::Jd, 1, 20, "k", exchange);
    // Five seconds lies between the one-second limit and the twenty-second hold, so the check
    // fails if the call waits for the held answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::scaled(std::chrono::seconds(5)));
    EXPECT_EQ(goods_names(r), std::vector<std::string>{"A"});
    EXPECT_TRUE(r.failure);
    // C is not asked for after the time-out; the last queued answer stays unused.
    EXPECT_EQ(fake.requests_to("/union/convert").size(), 2u);
}

TEST_F(Client, ConversionAnswerThatIsNotJsonDropsOnlyThatItem) {
    for (bool featured : {false, true}) {
        const std::string items = search_answer({named_item("A"), named_item("B"), named_item("C")});
        featured ? answer_featured(items) : answer_search(items);
        answer_convert(all_links);
        // Here an answer did arrive, though an unreadable one, so only B is lost and the loop goes
        // on, unlike after a time-out or a lost connection.
        answer_convert("<html>502 Bad Gateway</html>", 502);
        answer_convert(all_links);
        const CallResult r = featured ? getdata::featured(settings(), Platform::Vip, 1) : search_jd();
        EXPECT_EQ(goods_names(r), (std::vector<std::string>{"A", "C"}));
        EXPECT_FALSE(r.failure);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Hostile text and connections

TEST_F(Client, BadTextInAnItemCostsOnlyThatCharacter) {
    struct Case {
        std::string name_json;  // inside the goodsName string literal
        std::string name;
    };
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE6\x89", fffd},
        {"x\\ud800y", "x" + fffd + "y"},
        {"n\\u0000ul", std::string("n\0ul", 4)},
    };
    for (const Case& c : cases) {
        answer_search(R"({"data":[{"goodsName":")" + c.name_json + R"(","goodsId":1}]})");
        answer_convert(all_links);
        const CallResult r = search_jd();
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0][getdata::col_goods_name], Field::text(c.name));
    }
}

TEST_F(Client, OneConnectionPerCall) {
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(named_item("g" + std::to_string(i)));
    // A handler answers every conversion in this test, both calls included, so none has to be
    // queued.
    fake.on("/union/convert", [](const test_support::RecordedRequest&) { return Answer{200, all_links}; });
    answer_search(search_answer(items));
    const CallResult first = search_jd();
    EXPECT_EQ(first.rows.size(), 20u);
    EXPECT_EQ(first.requests, 21);
    EXPECT_EQ(fake.requests().size(), 21u);
    // The search and its twenty conversions share one connection.
    EXPECT_EQ(fake.connection_count(), 1u);

    answer_search(search_answer(items));
    EXPECT_EQ(search_jd().rows.size(), 20u);
    // The second call opens a connection of its own instead of taking over the first one's.
    EXPECT_EQ(fake.connection_count(), 2u);
}

TEST_F(Client, FivePlatformsAtOnceEachGetTheirOwnRows) {
    // The service answers each platform with goods named after it, so crossed wires show.
    fake.on("/union/search", [](const test_support::RecordedRequest& r) {
        // Ten is the length of the text searched for, so `at` is the first character of the value,
        // and the next quote ends it: "source":"jd" gives jd.
        const std::size_t at = r.body.find(R"("source":")") + 10;
        const std::string source = r.body.substr(at, r.body.find('"', at) - at);
        std::vector<std::string> items;
        for (int i = 0; i < 20; ++i)
            items.push_back(named_item(source + std::to_string(i)));
        return Answer{200, search_answer(items)};
    });
    fake.on("/union/convert", [](const test_support::RecordedRequest&) { return Answer{200, all_links}; });
    const Platform order[] = {Platform::Jd, Platform::Pdd, Platform::Taobao, Platform::Vip, Platform::Douyin};
    // Sized before the threads start, so each writes to its own element and the vector does not
    // move under them; no lock is needed.
    std::vector<CallResult> results(5);
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before those objects go.
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&, i] { results[i] = getdata::search(settings(), order[i], 1, 20, "k"); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 5; ++i) {
        const getdata::PlatformInfo& info = getdata::platform_info(order[i]);
        ASSERT_EQ(results[i].rows.size(), 20u) << info.source;
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(results[i].rows[k][getdata::col_goods_name].str(),
                      std::string(info.source) + std::to_string(k));
            EXPECT_EQ(results[i].rows[k][getdata::col_platform].str(), info.label);
        }
    }
    // Five calls of 21 requests each.
    EXPECT_EQ(fake.requests().size(), 105u);
    // One connection per call also holds when the calls overlap.
    EXPECT_EQ(fake.connection_count(), 5u);
}

// ---------------------------------------------------------------------------------------------------------
// The nested lookup

struct LookupCase {
    const char* doc;
    std::vector<std::string> keys;
    Lookup::State state;
    const char* found;  // compact JSON of the value when Found
};

TEST(GetValue, FollowsTheKeysByItsRules) {
    using S = Lookup::State;
    // A lookup is Found when the last key has a value other than null, and Absent when that value
    // is null or a key is missing on the way. It is Failed when a key has to be looked up in
    // something that is not an object. So {"x":1} with data, url is Absent, but {"data":null} is
    // Failed, since null is there and cannot be searched. An empty key list is Failed too, and of
    // duplicate keys the last one counts.
    const LookupCase cases[] = {
        {R"({"data":[1]})", {"data"}, S::Found, "[1]"},
        {R"({"data":null})", {"data"}, S::Absent, ""},
        {R"({"other":1})", {"data"}, S::Absent, ""},
        {R"({"data":{}})", {"data"}, S::Found, "{}"},
        {R"({"data":1,"data":2})", {"data"}, S::Found, "2"},
        {R"([1])", {"data"}, S::Failed, ""},
        {R"("data")", {"data"}, S::Failed, ""},
        {R"(null)", {"data"}, S::Failed, ""},
        {R"({"data":{"url":"u"}})", {"data", "url"}, S::Found, R"("u")"},
        {R"({"data":{"url":null}})", {"data", "url"}, S::Absent, ""},
        {R"({"data":{"click":"u"}})", {"data", "url"}, S::Absent, ""},
        {R"({"x":1})", {"data", "url"}, S::Absent, ""},
        {R"({"data":null})", {"data", "url"}, S::Failed, ""},
        {R"({"data":"u"})", {"data", "url"}, S::Failed, ""},
        {R"({"data":7})", {"data", "url"}, S::Failed, ""},
        {R"({"data":true})", {"data", "url"}, S::Failed, ""},
        {R"({"data":false})", {"data", "url"}, S::Failed, ""},
        {R"({"data":[{"url":"u"}]})", {"data", "url"}, S::Failed, ""},
        {R"([])", {"data", "url"}, S::Failed, ""},
        {R"({"a":{"b":{"c":3}}})", {"a", "b", "c"}, S::Found, "3"},
        {R"({"a":{}})", {"a", "b", "c"}, S::Absent, ""},
        {R"({"a":{"b":[]}})", {"a", "b", "c"}, S::Failed, ""},
        {R"({"a":1})", {}, S::Failed, ""},
    };
    for (const LookupCase& c : cases) {
        const auto doc = getdata::json::parse(c.doc);
        // Every document in the table must parse; `get_value` takes the parsed value, so there
        // would be nothing to look into otherwise.
        ASSERT_TRUE(doc.value) << c.doc;
        const Lookup l = getdata::get_value(*doc.value, c.keys);
        EXPECT_EQ(l.state, c.state) << c.doc << " keys " << c.keys.size();
        if (c.state == S::Found) {
            ASSERT_NE(l.value, nullptr);
            // Writing the value back as JSON lets one column of text cover arrays, numbers and
            // strings, and keeps the string "u" distinct by its quotes.
            EXPECT_EQ(getdata::json::write(*l.value), c.found) << c.doc;
        }
    }
}

}  // namespace
