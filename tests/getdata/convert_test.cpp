// Batch link conversion against a loopback fake of the service: the request per id, the id kinds, one
// connection and strict order, and every way the service can fail an id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure_print.h"
#include "fake_service.h"
#include "getdata/exchange.h"
#include "getdata/getdata.h"

namespace {

using getdata::ConvertResult;
using getdata::Failure;
using getdata::FailureKind;
using getdata::Platform;
using test_support::Answer;
using test_support::FakeService;

// Fixture for the tests that talk to a running fake. googletest builds a new object per test, so
// each test starts with its own FakeService, and the request records and connection counts read
// below belong to that test alone.
class Convert : public ::testing::Test {
  protected:
    // Runs once, before the first test of this suite. The ConvertTransport tests do not use the
    // fixture, so the one there that opens a real connection makes this call itself.
    static void SetUpTestSuite() { getdata::http::global_init(); }

    FakeService fake;
    // The sid is passed as text but is expected in the body as a bare number (2718), while pub_id
    // stays a quoted string.
    getdata::Settings settings() const { return {fake.base_url(), "518006", "2718"}; }
    // Puts the link under the given key and no other, so a conversion finds "L" only if it reads
    // the key that belongs to its platform. The answer serves every request until a later call
    // replaces it, which the platform loop below relies on.
    void answer_link(const std::string& key = "url") {
        fake.on("/union/convert", Answer{200, R"({"code":0,"msg":"success","data":{")" + key + R"(":"L"}})"});
    }
};

// Repeats 1 to 9, so digits(11) is "12345678912". It starts with 1 for any n above zero, which
// keeps the result clear of the rule against a leading 0.
std::string digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('1' + i % 9);
    return s;
}

// Ids have to travel as text all the way. 19 digits still fit a signed 64-bit integer, 30 do not,
// and 400 are beyond the range of a double, so going through a number type would change or lose
// the longer ones.
TEST_F(Convert, IdsOfAnyLengthAreEchoedExactlyWithThePlatformsKind) {
    const struct {
        Platform platform;
        const char* link_key;
        bool integer;
    } platforms[] = {
        {Platform::Jd, "url", true},           {Platform::Pdd, "url", true},
        {Platform::Douyin, "click_url", true}, {Platform::Taobao, "short_click_url", false},
        {Platform::Vip, "url", false},
    };
    const std::vector<std::string> ids = {digits(19), digits(30), digits(400)};
    for (const auto& p : platforms) {
        // The expected source is taken from platform_info here; the test with goods of several
        // platforms spells the words out literally.
        const std::string source(getdata::platform_info(p.platform).source);
        answer_link(p.link_key);
        // The fake keeps the requests of the earlier platforms, so this platform's three start at
        // this offset.
        const std::size_t before = fake.requests().size();
        const ConvertResult r = getdata::convert(settings(), p.platform, ids);
        ASSERT_EQ(r.conversions.size(), 3u) << source;
        const auto reqs = fake.requests();
        ASSERT_EQ(reqs.size(), before + 3) << source;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Integer platforms get the digits bare, text platforms get them in quotes. Digits
            // need no JSON escaping, so plain quotes are enough here.
            const std::string id_json = p.integer ? ids[i] : "\"" + ids[i] + "\"";
            EXPECT_EQ(reqs[before + i].path, "/union/convert");
            EXPECT_EQ(reqs[before + i].body, R"({"pub_id":"518006","source":")" + source + R"(","goodsId":)" +
                                                 id_json + R"(,"sid":2718})");
            EXPECT_EQ(r.conversions[i].id, ids[i]);
            EXPECT_EQ(r.conversions[i].link, "L") << source;
            // The streamed text is evaluated only when the expectation fails, that is when a
            // failure is present, so the empty optional is not dereferenced on success.
            EXPECT_FALSE(r.conversions[i].failure) << r.conversions[i].failure->text;
        }
    }
}

TEST_F(Convert, TextIdsGoAsTheyCameOnTextPlatforms) {
    answer_link("short_click_url");
    const std::vector<std::string> ids = {"abc-123", " 带空格 ", "0012", "-5", "\"quoted\\"};
    const ConvertResult r = getdata::convert(settings(), Platform::Taobao, ids);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), ids.size());
    EXPECT_EQ(reqs[0].body, R"({"pub_id":"518006","source":"taobao","goodsId":"abc-123","sid":2718})");
    // Spaces around a text id are part of it and must not be trimmed.
    EXPECT_EQ(reqs[1].body, R"({"pub_id":"518006","source":"taobao","goodsId":" 带空格 ","sid":2718})");
    // Leading zeros are kept on a text platform, while an integer platform refuses such an id.
    EXPECT_EQ(reqs[2].body, R"({"pub_id":"518006","source":"taobao","goodsId":"0012","sid":2718})");
    EXPECT_EQ(reqs[4].body, R"({"pub_id":"518006","source":"taobao","goodsId":"\"quoted\\","sid":2718})");
    for (const auto& c : r.conversions)
        EXPECT_EQ(c.link, "L") << c.id;
}

TEST_F(Convert, IdsThatCannotBeAGoodsIdAreRefusedWithoutARequest) {
    // All three link keys are present, so one answer serves every platform in the table and the
    // valid second id gets its link whichever key is read.
    fake.on("/union/convert", Answer{200, R"({"data":{"url":"L","short_click_url":"L","click_url":"L"}})"});
    // Both kinds of platform refuse an empty id. The digits in "１２３" are full-width characters,
    // several bytes each in UTF-8, so they are not 0-9. The byte FF cannot occur in UTF-8, so even
    // a text platform refuses that id.
    const struct {
        Platform platform;
        std::string id;
        const char* failure;
    } cases[] = {
        {Platform::Jd, "", "商品编号为空"},
        {Platform::Taobao, "", "商品编号为空"},
        {Platform::Jd, "12a4", "该平台的商品编号是整数，只能由数字 0-9 组成"},
        {Platform::Pdd, "-5", "该平台的商品编号是整数，只能由数字 0-9 组成"},
        {Platform::Douyin, "1.5", "该平台的商品编号是整数，只能由数字 0-9 组成"},
        {Platform::Jd, "１２３", "该平台的商品编号是整数，只能由数字 0-9 组成"},
        {Platform::Jd, "0123", "该平台的商品编号是整数，不能以 0 开头"},
        {Platform::Vip, "ab\xFF", "商品编号不是有效的 UTF-8 文本"},
    };
    for (const auto& c : cases) {
        // "7" is valid on every platform, so exactly one of the two ids leads to a request.
        const ConvertResult r = getdata::convert(settings(), c.platform, {c.id, "7"});
        ASSERT_EQ(r.conversions.size(), 2u);
        EXPECT_EQ(r.conversions[0].failure, (Failure{FailureKind::refused, c.failure})) << c.id;
        EXPECT_FALSE(r.conversions[0].link);
        EXPECT_EQ(r.conversions[1].link, "L") << "a refused id does not stop the next";
        EXPECT_EQ(r.requests, 1);
    }
    // One request per case, counted at the fake as well: the refused ids never reached the
    // service.
    EXPECT_EQ(fake.requests().size(), std::size(cases));
    // A single "0" is a valid integer; the rule against a leading 0 concerns longer ids such as
    // "0123".
    const ConvertResult zero = getdata::convert(settings(), Platform::Jd, {"0"});
    EXPECT_EQ(zero.conversions.at(0).link, "L");
}

TEST_F(Convert, OneConnectionAndStrictOrderForTheWholeRun) {
    fake.on("/union/convert", [](const test_support::RecordedRequest& req) {
        // The key with its quotes and colon is 10 characters long, so the id starts right after it
        // and runs to the comma before sid. This works because the ids sent here are bare digits.
        const std::size_t at = req.body.find("\"goodsId\":") + 10;
        const std::string id = req.body.substr(at, req.body.find(',', at) - at);
        // The id goes back inside the link, so a link attached to the wrong id would show.
        return Answer{200, R"({"data":{"url":"https://u/)" + id + R"("}})"};
    });
    std::vector<std::string> ids;
    for (int i = 1; i <= 60; ++i)
        ids.push_back(std::to_string(i * 1000003));
    const ConvertResult r = getdata::convert(settings(), Platform::Pdd, ids);
    EXPECT_EQ(r.requests, 60);
    EXPECT_EQ(fake.connection_count(), 1u);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 60u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The comma makes this match the whole id: without it 1000003, the first id, would also
        // match the tenth, 10000030.
        EXPECT_NE(reqs[i].body.find("\"goodsId\":" + ids[i] + ","), std::string::npos) << i;
        EXPECT_EQ(r.conversions[i].link, "https://u/" + ids[i]);
    }
}

// Each way the service can fail one id; the ids around it are converted as usual.
TEST_F(Convert, EachWayAnIdCanFailHasItsReason) {
    // The texts depend on the status: a refusal names it only in the 500 case, the not_json
    // reasons name even 200, and the wrong_shape ones leave it out. The cut-off body is 19 bytes
    // long, hence the position in its reason. A msg beside code 0 is no refusal; it is added to
    // the reason for the missing link.
    const struct {
        const char* name;
        Answer answer;
        FailureKind kind;
        const char* failure;
    } cases[] = {
        {"error status with msg", Answer{500, R"({"code":50001,"msg":"服务器内部错误"})"},
         FailureKind::service_refused, "推广服务拒绝了转链请求：服务器内部错误（HTTP 500，代码 50001）"},
        {"service error answer", Answer{200, R"({"code":40004,"msg":"商品不存在：2"})"},
         FailureKind::service_refused, "推广服务拒绝了转链请求：商品不存在：2（代码 40004）"},
        {"html page", Answer{502, "<html><title>Bad Gateway</title></html>", "text/html"},
         FailureKind::not_json, "推广服务的转链应答是一个网页，不是 JSON（HTTP 502，网页标题“Bad Gateway”）"},
        {"cut off", Answer{200, R"({"data":{"url":"htt)"}, FailureKind::not_json,
         "推广服务的转链应答不完整，在第 19 字节处中断（HTTP 200）"},
        {"empty", Answer{200, ""}, FailureKind::not_json, "推广服务的转链应答是空的（HTTP 200）"},
        {"not an object", Answer{200, R"(["L"])"}, FailureKind::wrong_shape,
         "推广服务的转链应答不是 JSON 对象，而是数组"},
        {"no data", Answer{200, R"({"code":0})"}, FailureKind::wrong_shape, "推广服务的转链应答里没有 data"},
        {"data null", Answer{200, R"({"data":null})"}, FailureKind::wrong_shape,
         "推广服务的转链应答里没有 data"},
        {"data not an object", Answer{200, R"({"data":"L"})"}, FailureKind::wrong_shape,
         "推广服务的转链应答里的 data 不是对象，而是字符串"},
        {"data an array", Answer{200, R"({"data":[{"url":"L"}]})"}, FailureKind::wrong_shape,
         "推广服务的转链应答里的 data 不是对象，而是数组"},
        {"link key missing", Answer{200, R"({"data":{"click_url":"L"}})"}, FailureKind::wrong_shape,
         "推广服务的转链应答里没有链接：data 中没有 url"},
        {"link null", Answer{200, R"({"data":{"url":null}})"}, FailureKind::wrong_shape,
         "推广服务的转链应答里没有链接：data 中没有 url"},
        {"link not text", Answer{200, R"({"data":{"url":123}})"}, FailureKind::wrong_shape,
         "推广服务的转链应答里的链接 url 不是文字，而是数字"},
        {"link missing, msg given", Answer{200, R"({"code":0,"msg":"额度已用完","data":{}})"},
         FailureKind::wrong_shape, "推广服务的转链应答里没有链接：data 中没有 url，服务的说明：“额度已用完”"},
    };
    for (const auto& c : cases) {
        // Queued answers are used up one per request in this order, so the case under test always
        // meets id "2", between two good answers.
        fake.queue("/union/convert", Answer{200, R"({"data":{"url":"A"}})"});
        fake.queue("/union/convert", c.answer);
        fake.queue("/union/convert", Answer{200, R"({"data":{"url":"C"}})"});
        const ConvertResult r = getdata::convert(settings(), Platform::Jd, {"1", "2", "3"});
        ASSERT_EQ(r.conversions.size(), 3u) << c.name;
        EXPECT_EQ(r.conversions[0].link, "A") << c.name;
        EXPECT_FALSE(r.conversions[1].link) << c.name;
        EXPECT_EQ(r.conversions[1].failure, (Failure{c.kind, c.failure})) << c.name;
        EXPECT_EQ(r.conversions[2].link, "C") << c.name;
        // The failure of the whole result stays empty: an id that fails is reported in its own
        // conversion only.
        EXPECT_FALSE(r.failure);
    }
}

// Products of several platforms in one batch: each with its own platform's source, id kind and link key, in
// the order given, on one connection; an id its platform cannot take is refused there alone.
TEST_F(Convert, GoodsOfSeveralPlatformsInOrderOnOneConnection) {
    // Each link tells two things: its prefix shows which key was read, the rest which source was
    // sent. "C-douyin" means click_url was read from the answer to a douyin request.
    fake.on("/union/convert", [](const test_support::RecordedRequest& r) {
        const std::size_t from = r.body.find("\"source\":\"") + 10;
        const std::string source = r.body.substr(from, r.body.find('"', from) - from);
        return Answer{200, R"({"data":{"url":"U-)" + source + R"(","short_click_url":"S-)" + source +
                               R"(","click_url":"C-)" + source + R"("}})"};
    });
    // The two Pdd goods are not adjacent, so grouping by platform would break the order. The first
    // id is above 2^53 and would be rounded if it passed through a double.
    const std::vector<getdata::Goods> goods = {
        {Platform::Douyin, "3400000000123456789"},
        {Platform::Taobao, "AbC-1"},
        {Platform::Jd, "100"},
        {Platform::Pdd, "x7"},
        {Platform::Vip, "6917"},
        {Platform::Pdd, "300"},
    };
    const ConvertResult r = getdata::convert(settings(), goods);
    ASSERT_EQ(r.conversions.size(), goods.size());
    // The empty string stands for the missing link of "x7", which value_or below turns into the
    // same value.
    const std::vector<std::string> links = {"C-douyin", "S-taobao", "U-jd", "", "U-vip", "U-pdd"};
    for (std::size_t i = 0; i < goods.size(); ++i) {
        EXPECT_EQ(r.conversions[i].id, goods[i].id);
        EXPECT_EQ(r.conversions[i].link.value_or(""), links[i]) << i;
    }
    EXPECT_EQ(r.conversions[3].failure->kind, FailureKind::refused);
    const auto reqs = fake.requests();
    // Six goods but five requests: from the refused one on, the indexes differ by one, so reqs[3]
    // belongs to goods[4].
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].body,
              R"({"pub_id":"518006","source":"douyin","goodsId":3400000000123456789,"sid":2718})");
    EXPECT_EQ(reqs[1].body, R"({"pub_id":"518006","source":"taobao","goodsId":"AbC-1","sid":2718})");
    EXPECT_EQ(reqs[2].body, R"({"pub_id":"518006","source":"jd","goodsId":100,"sid":2718})");
    // The Vip id is all digits and still quoted: the platform decides the kind, not the look of
    // the id.
    EXPECT_EQ(reqs[3].body, R"({"pub_id":"518006","source":"vip","goodsId":"6917","sid":2718})");
    EXPECT_EQ(reqs[4].body, R"({"pub_id":"518006","source":"pdd","goodsId":300,"sid":2718})");
    EXPECT_EQ(fake.connection_count(), 1u);
}

TEST_F(Convert, LinkUnderAnErrorStatusCounts) {
    // A link in data outweighs the status. The 500 answer in the failure table has no data, and
    // there the msg becomes a refusal.
    fake.queue("/union/convert", Answer{404, R"({"code":0,"data":{"url":"L"}})"});
    const ConvertResult r = getdata::convert(settings(), Platform::Jd, {"1"});
    EXPECT_EQ(r.conversions.at(0).link, "L");
    EXPECT_FALSE(r.conversions.at(0).failure);
}

// Only a service that cannot be reached at all, three requests in a row, is taken for gone: the ids left are
// not sent, instead of each waiting out a connect time limit. A reset or an answer that did not come in time
// costs only its own id, however many there are, and an id refused before its request changes nothing.
TEST(ConvertTransport, OnlyAnUnreachableServiceStopsTheRequests) {
    // No connection is made to this address, since the exchange below makes up every response.
    const getdata::Settings s{"http://127.0.0.1:9", "518006", "2718"};
    const std::string refused_words =
        "连接被拒绝：该地址上没有服务在运行（Failed to connect to 127.0.0.1 port 9）";
    const std::string reset_words = "连接被服务器重置（Recv failure: Connection reset by peer）";
    const std::string timed_out_words = "等待应答超时：15 秒内没有收到完整的应答（Operation timed out）";
    // Per request: 'u' unreachable, 'r' reset, 't' answer timed out, 'o' a link.
    const auto run = [&](const std::string& pattern, const std::vector<std::string>& ids) {
        std::size_t sent = 0;
        const getdata::Exchange exchange = [&](std::string_view, const std::string&) {
            getdata::http::Response r;
            // at() throws once the pattern is used up, so a request more than the pattern foresees
            // does not pass unnoticed.
            const char kind = pattern.at(sent++);
            r.failure = kind == 'u'   ? FailureKind::unreachable
                        : kind == 'r' ? FailureKind::cut_off
                                      : FailureKind::timed_out;
            r.error = kind == 'u' ? refused_words : kind == 'r' ? reset_words : timed_out_words;
            // 'o' first fell through to timed_out above, so the failure has to be cleared. The
            // error text stays set, and the response must still count as answered.
            if (kind == 'o') {
                r.failure.reset();
                r.status = 200;
                r.body = R"({"data":{"url":"L"}})";
            }
            return r;
        };
        return getdata::convert_with(s, Platform::Jd, ids, exchange);
    };
    const std::vector<std::string> six = {"1", "2", "3", "4", "5", "6"};

    // Five failures in a row, none of them unreachable, so all six ids are sent.
    const ConvertResult flaky = run("rtrrro", six);
    EXPECT_EQ(flaky.requests, 6);
    EXPECT_EQ(flaky.conversions.at(0).failure->kind, FailureKind::cut_off);
    EXPECT_EQ(flaky.conversions.at(1).failure->kind, FailureKind::timed_out);
    EXPECT_EQ(flaky.conversions.at(5).link, "L");

    // The link after two unreachable requests starts the count again, and the next two do not
    // reach three either.
    const ConvertResult apart = run("uuouuo", six);
    EXPECT_EQ(apart.requests, 6);
    EXPECT_EQ(apart.conversions.at(5).link, "L");

    // The third unreachable request in a row is the fourth sent. Ids "5" and "6" are not sent but
    // keep their places in the result, both with the same failure.
    const ConvertResult gone = run("ouuu", six);
    EXPECT_EQ(gone.requests, 4);
    ASSERT_EQ(gone.conversions.size(), 6u);
    EXPECT_EQ(gone.conversions[0].link, "L");
    EXPECT_EQ(gone.conversions[3].failure->kind, FailureKind::unreachable);
    EXPECT_EQ(gone.conversions[4].failure->kind, FailureKind::not_sent);
    EXPECT_EQ(gone.conversions[5].failure, gone.conversions[4].failure);
    EXPECT_EQ(gone.conversions[5].id, "6");

    // "x" is no integer id: refused without a request, it neither counts nor breaks the run of failures.
    const ConvertResult refused_between = run("uuu", {"1", "x", "2", "3", "4"});
    // The requests are for "1", "2" and "3". "x" keeps its place at index 1, and "4" is left
    // unsent.
    EXPECT_EQ(refused_between.requests, 3);
    EXPECT_EQ(refused_between.conversions.at(1).failure->kind, FailureKind::refused);
    EXPECT_EQ(refused_between.conversions.at(4).failure->kind, FailureKind::not_sent);
}

TEST(ConvertTransport, UnreachableServiceIsAskedThreeTimes) {
    getdata::http::global_init();
    // Unlike the test above, this one goes through convert and a real connection attempt, to a
    // local port with no listener.
    const getdata::Settings s{"http://127.0.0.1:" + std::to_string(test_support::closed_port()), "518006",
                              "2718"};
    const ConvertResult r = getdata::convert(s, Platform::Vip, {"a", "b", "c", "d"});
    ASSERT_EQ(r.conversions.size(), 4u);
    EXPECT_EQ(r.requests, 3);
    EXPECT_EQ(r.conversions[0].failure->kind, FailureKind::unreachable) << r.conversions[0].failure->text;
    // The reason for an unsent id quotes the last failure met, that of the third id, after its own
    // words.
    EXPECT_EQ(
        r.conversions[3].failure,
        (Failure{FailureKind::not_sent, "没有发送：推广服务连续 3 次连不上，其余编号不再请求；最后一次" +
                                            r.conversions[2].failure->text}));
}

}  // namespace
