// Every way a call can fail outside the guarded step gives its kind, and a reason in Chinese that says what
// happened: the network's failure with libcurl's own text kept, the service's msg, code and HTTP status, what
// came instead of JSON, how much of a page a lost service left, an internal error. No reason names a
// platform. The reasons of a search's answers are checked in full here; other tests check the kind.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "certificates.h"
#include "failure_print.h"
#include "fake_service.h"
#include "getdata/exchange.h"
#include "getdata/getdata.h"
#include "raw_peer.h"
#include "refused_allocations.h"
#include "time_scale.h"

namespace {

using getdata::CallResult;
using getdata::Failure;
using getdata::FailureKind;
using getdata::Platform;
using test_support::Answer;
using test_support::FakeService;
using test_support::RawPeer;

// Whatever a case needs to answer, kept alive for the call.
struct Scene {
    std::unique_ptr<FakeService> fake;
    std::unique_ptr<RawPeer> raw;
    std::unique_ptr<test_support::Certificates> tls;
};

using Serve = std::function<std::string(Scene&)>;  // sets the scene up and gives the base address

Serve fake_answer(Answer a) {
    return [a](Scene& scene) {
        scene.fake = std::make_unique<FakeService>();
        scene.fake->on("/union/search", a);
        return scene.fake->base_url();
    };
}

Serve raw_reply(std::string reply, RawPeer::End end) {
    return [reply, end](Scene& scene) {
        scene.raw = std::make_unique<RawPeer>(reply, end);
        return scene.raw->base_url();
    };
}

Answer html(int status, std::string page) {
    return Answer{status, std::move(page), "text/html"};
}

// The first answer's time limit, and that limit as the reason names it: 0.3 seconds in a plain build, longer
// under the sanitizers, whose TLS handshake alone can take 0.3 seconds.
constexpr long answer_limit_ms = 300 * test_support::time_scale;
static_assert(answer_limit_ms % 100 == 0 && answer_limit_ms % 1000 != 0, "named with one decimal below");
std::string answer_limit_text() {
    return std::to_string(answer_limit_ms / 1000) + "." + std::to_string(answer_limit_ms % 1000 / 100) +
           " 秒";
}

struct FailureCase {
    const char* name;
    FailureKind kind;
    Serve serve;
    std::string starts;     // the reason's beginning, exactly
    std::string continues;  // text that follows somewhere after it (libcurl's own words), or ""
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FailureCase> failure_cases() {
    return {
        {"refused", FailureKind::unreachable,
         [](Scene&) { return "http://127.0.0.1:" + std::to_string(test_support::closed_port()); },
         "搜索请求失败：连接被拒绝：该地址上没有服务在运行（Failed to connect to 127.0.0.1 port ",
         // libcurl 7.88 says "Couldn't connect", 8.x "Could not connect".
         " connect to server）"},
        {"timed_out", FailureKind::timed_out,
         fake_answer(Answer{200, "{}", "application/json", {}, std::chrono::seconds(20)}),
         "搜索请求失败：等待应答超时：" + answer_limit_text() +
             "内没有收到完整的应答（Operation timed out with ",
         "）"},
        {"reset", FailureKind::cut_off, raw_reply("", RawPeer::End::reset),
         "搜索请求失败：连接被服务器重置（Recv failure: Connection reset by peer）", ""},
        // A header far larger than any answer's: libcurl gives up on it with its "out of memory".
        {"huge_header", FailureKind::too_large,
         raw_reply("HTTP/1.1 200 OK\r\nX-Big: " + std::string(10u << 20, 'x') + "\r\n\r\n{}",
                   RawPeer::End::close),
         "搜索请求失败：应答的头部太大，无法读取（", "）"},
        {"closed_without_answer", FailureKind::cut_off, raw_reply("", RawPeer::End::close),
         "搜索请求失败：服务器没有应答就关闭了连接（Empty reply from server）", ""},
        // libcurl 7.88 says "transfer closed with 91 bytes remaining to read", 8.x "end of response with 91
        // bytes missing".
        {"body_cut_off_by_the_connection", FailureKind::cut_off,
         raw_reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":[", RawPeer::End::close),
         "搜索请求失败：应答不完整：连接在应答传完之前断开（", " 91 bytes "},
        // A label of over 63 bytes cannot go into a DNS query: the resolver refuses it without asking a
        // server.
        {"name_not_resolved", FailureKind::unreachable,
         [](Scene&) { return "http://" + std::string(70, 'a') + ".invalid"; },
         "搜索请求失败：无法解析服务器的主机名（Could not resolve host: aaaa", ".invalid）"},
        {"certificate_refused", FailureKind::insecure,
         [](Scene& scene) {
             scene.tls = std::make_unique<test_support::Certificates>();
             const test_support::TlsFiles files = scene.tls->make("service");
             EXPECT_TRUE(scene.tls->ok());
             scene.fake = std::make_unique<FakeService>(files);
             return scene.fake->base_url();
         },
         "搜索请求失败：服务器的证书未通过验证：不是受信任的机构签发、已过期或与地址不符（SSL certificate "
         "problem: ",
         "）"},
        {"error_status_with_msg_and_code", FailureKind::service_refused,
         fake_answer(Answer{413, R"({"code":40001,"msg":"请求体太大：超过 65536 字节的上限"})"}),
         "推广服务拒绝了搜索请求：请求体太大：超过 65536 字节的上限（HTTP 413，代码 40001）", ""},
        {"error_code_with_status_200", FailureKind::service_refused,
         fake_answer(Answer{200, R"({"code":40003,"msg":"未知的推广者 pub_id：1"})"}),
         "推广服务拒绝了搜索请求：未知的推广者 pub_id：1（代码 40003）", ""},
        {"error_status_with_msg_only", FailureKind::service_refused,
         fake_answer(Answer{503, R"({"msg":"服务繁忙"})"}), "推广服务拒绝了搜索请求：服务繁忙（HTTP 503）",
         ""},
        {"html_page", FailureKind::not_json,
         fake_answer(html(502,
                          "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>"
                          "<body><h1>502</h1></body></html>")),
         "推广服务的搜索应答是一个网页，不是 JSON（HTTP 502，网页标题“502 Bad Gateway”）", ""},
        {"html_page_without_title", FailureKind::not_json, fake_answer(html(200, "<p>维护中</p>")),
         "推广服务的搜索应答是一个网页，不是 JSON（HTTP 200）", ""},
        {"empty_body", FailureKind::not_json, fake_answer(Answer{502, "", "text/plain"}),
         "推广服务的搜索应答是空的（HTTP 502）", ""},
        {"image", FailureKind::not_json,
         fake_answer(Answer{200, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"}),
         "推广服务的搜索应答不是文字，而是 16 字节的二进制数据（HTTP 200，开头的字节是 89 50 4E 47 0D 0A 1A "
         "0A）",
         ""},
        {"nul_bytes", FailureKind::not_json,
         fake_answer(Answer{200, std::string("\0\0\x01", 3), "application/octet-stream"}),
         "推广服务的搜索应答不是文字，而是 3 字节的二进制数据（HTTP 200，开头的字节是 00 00 01）", ""},
        {"text_in_another_encoding", FailureKind::not_json,
         fake_answer(Answer{503, "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xA6", "text/plain"}),
         "推广服务的搜索应答不是 JSON（HTTP 503，第 0 字节处格式错误：不是有效的值，开头是“", ""},
        {"json_cut_off", FailureKind::not_json, fake_answer(Answer{200, R"({"data":[{"goodsId":1})"}),
         "推广服务的搜索应答不完整，在第 22 字节处中断（HTTP 200）", ""},
        {"plain_text", FailureKind::not_json, fake_answer(Answer{200, "Service Unavailable\n", "text/plain"}),
         "推广服务的搜索应答不是 JSON（HTTP 200，第 0 字节处格式错误：不是有效的值，开头是“Service "
         "Unavailable”）",
         ""},
        {"too_deep", FailureKind::not_json, fake_answer(Answer{200, std::string(100, '[')}),
         "推广服务的搜索应答超出读取上限：嵌套层数超过上限（HTTP 200）", ""},
        {"no_data", FailureKind::wrong_shape, fake_answer(Answer{200, R"({"code":0})"}),
         "推广服务的搜索应答里没有 data（商品列表）", ""},
        {"data_not_a_list", FailureKind::wrong_shape,
         fake_answer(Answer{200, R"({"code":0,"msg":"ok","data":"x"})"}),
         "推广服务的搜索应答里的 data 不是商品列表，而是字符串，服务的说明：“ok”", ""},
        {"array_instead_of_object", FailureKind::wrong_shape, fake_answer(Answer{200, "[1,2]"}),
         "推广服务的搜索应答不是 JSON 对象，而是数组", ""},
        {"msg_with_control_characters_and_no_end", FailureKind::service_refused,
         fake_answer(Answer{500, R"({"code":"E1","msg":"a\nb\u0007)" + std::string(300, 'x') + R"("})"}),
         "推广服务拒绝了搜索请求：a\\x0ab\\x07" + std::string(116, 'x') + "…（HTTP 500，代码 E1）", ""},
    };
}

class FirstAnswer : public testing::TestWithParam<FailureCase> {
  protected:
    static void SetUpTestSuite() { getdata::http::global_init(); }
};

TEST_P(FirstAnswer, FailureSaysWhatHappened) {
    const FailureCase& c = GetParam();
    Scene scene;
    const std::string base = c.serve(scene);
    getdata::http::Limits limits = getdata::service_limits();
    limits.total_timeout_ms = answer_limit_ms;
    getdata::http::Session session(limits);
    const getdata::Exchange exchange = [&](std::string_view path, const std::string& body) {
        return session.post_json(base + std::string(path), body);
    };
    const CallResult r =
        getdata::search_with({base, "518006", "2718"}, Platform::Jd, 1, 20, "手机", exchange);
    EXPECT_TRUE(r.rows.empty());
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, c.kind) << r.failure->text;
    const std::string& text = r.failure->text;
    EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << text;
    EXPECT_NE(text.find(c.continues, c.starts.size()), std::string::npos) << text;
    for (const char* label : {"京东", "淘宝", "拼多多", "唯品会", "抖音"})
        EXPECT_EQ(text.find(label), std::string::npos) << text;
    // The same failure must read the same on every request, so no time it took.
    EXPECT_FALSE(std::regex_search(text, std::regex(" after [0-9]+ m"))) << text;
    EXPECT_EQ(r.requests, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FirstAnswer, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The same reasons through the calls that open their own session, and for featured lists by their name.
TEST(FirstAnswer, SearchAndFeaturedNameTheirRequest) {
    getdata::http::global_init();
    FakeService fake;
    fake.on("/union/search", Answer{413, R"({"code":40001,"msg":"太大"})"});
    fake.on("/union/jingxuan", Answer{200, "<html><title>维护</title></html>", "text/html"});
    const getdata::Settings s{fake.base_url(), "518006", "2718"};
    EXPECT_EQ(
        getdata::search(s, Platform::Pdd, 1, 20, "k").failure,
        (Failure{FailureKind::service_refused, "推广服务拒绝了搜索请求：太大（HTTP 413，代码 40001）"}));
    EXPECT_EQ(getdata::featured(s, Platform::Vip, 1).failure,
              (Failure{FailureKind::not_json,
                       "推广服务的精选列表应答是一个网页，不是 JSON（HTTP 200，网页标题“维护”）"}));
    EXPECT_EQ(getdata::featured(s, Platform::Douyin, 1).failure,
              (Failure{FailureKind::refused, "该平台没有精选列表"}));
}

// ---------------------------------------------------------------------------------------------------------
// A service lost in the middle of a page

std::string items(int n) {
    std::string list;
    for (int i = 0; i < n; ++i)
        list += std::string(list.empty() ? "" : ",") + R"({"goodsName":"g)" + std::to_string(i) +
                R"(","goodsId":1})";
    return R"({"data":[)" + list + "]}";
}

TEST(PageCutShort, SaysHowMuchOfThePageCame) {
    getdata::http::global_init();
    const struct {
        int items;
        int converted_before_loss;
        std::size_t rows;
        const char* starts;
    } cases[] = {
        {1, 0, 0, "转链中断，本页唯一的商品没有取得：第 1 个商品的转链请求失败：连接被拒绝："},
        {3, 0, 0, "转链中断，本页的 3 个商品都没有取得：第 1 个商品的转链请求失败：连接被拒绝："},
        {3, 1, 1, "转链中断，本页 3 个商品只取得了 1 个：第 2 个商品的转链请求失败：连接被拒绝："},
        {20, 19, 19, "转链中断，本页 20 个商品只取得了 19 个：第 20 个商品的转链请求失败：连接被拒绝："},
    };
    for (const auto& c : cases) {
        FakeService fake;
        fake.queue("/union/search", Answer{200, items(c.items)});
        fake.on("/union/convert", Answer{200, R"({"data":{"url":"U"}})"});
        getdata::http::Session session;
        int sent = 0;
        const getdata::Exchange exchange = [&](std::string_view path, const std::string& body) {
            if (sent++ == 1 + c.converted_before_loss)
                fake.stop();
            return session.post_json(fake.base_url() + std::string(path), body);
        };
        const CallResult r =
            getdata::search_with({fake.base_url(), "518006", "2718"}, Platform::Jd, 1, 20, "k", exchange);
        EXPECT_EQ(r.rows.size(), c.rows);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->kind, FailureKind::page_cut_short);
        EXPECT_EQ(r.failure->text.rfind(c.starts, 0), 0u) << r.failure->text;
        EXPECT_EQ(r.failure->text.find("前 0"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------------------------
// A page whose every item was dropped

getdata::http::Response answered(std::string body, long status = 200) {
    getdata::http::Response r;
    r.failure.reset();
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Products found and not one row: the platform failed, with the first item's reason, instead of reporting an
// empty page as if nothing had been found. One row among them is enough for the usual silence.
TEST(PageAllDropped, FoundProductsWithoutARowAreAFailure) {
    const getdata::Settings s{"http://127.0.0.1:9", "518006", "2718"};
    const std::string refused = R"({"code":40009,"msg":"转链额度已用完","data":null})";
    const struct {
        const char* name;
        std::string page;
        std::vector<getdata::http::Response> conversions;
        std::size_t rows;
        std::optional<std::string> failure;  // of the kind of a page whose every item was dropped
    } cases[] = {
        {"the only item",
         items(1),
         {answered(refused)},
         0,
         "本页唯一的商品转链失败：推广服务拒绝了转链请求：转链额度已用完（代码 40009）"},
        {"every item, each its own way",
         items(3),
         {answered("<html><title>维护</title></html>", 502), answered(refused), answered("[]")},
         0,
         "本页的 3 个商品转链全部失败，第一个的原因：推广服务的转链应答是一个网页，不是 JSON（HTTP "
         "502，网页标题"
         "“维护”）"},
        {"data of another kind",
         items(2),
         {answered(R"({"data":"L"})"), answered(R"({"data":"L"})")},
         0,
         "本页的 2 个商品转链全部失败，第一个的原因：推广服务的转链应答里的 data 不是对象，而是字符串"},
        {"items that are no objects",
         R"({"data":[1,"x"]})",
         {},
         0,
         "本页的 2 个商品转链全部失败，第一个的原因：商品数据不是 JSON 对象，而是数字"},
        {"one row among them",
         items(3),
         {answered(refused), answered(R"({"data":{"url":"U"}})"), answered("[]")},
         1,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t sent = 0;
        const getdata::Exchange exchange = [&](std::string_view, const std::string&) {
            return sent++ == 0 ? answered(c.page) : c.conversions.at(sent - 2);
        };
        const CallResult r = getdata::search_with(s, Platform::Jd, 1, 20, "k", exchange);
        EXPECT_EQ(r.rows.size(), c.rows);
        if (c.failure)
            EXPECT_EQ(r.failure, (Failure{FailureKind::page_all_dropped, *c.failure}));
        else
            EXPECT_EQ(r.failure, std::nullopt);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Internal errors

struct Thrown {
    const char* name;
    std::function<void()> throw_it;
    Failure failure;
};

TEST(InternalError, AnythingThrownBecomesAFailureOfEveryCall) {
    const Thrown kinds[] = {
        {"std::exception",
         [] { throw std::runtime_error("injected"); },
         {FailureKind::internal_error, "客户端内部错误（injected），本次结果作废"}},
        {"bad_alloc", [] { throw std::bad_alloc(); }, {FailureKind::out_of_memory, "内存不足"}},
        {"not an exception", [] { throw 42; }, {FailureKind::internal_error, "客户端内部错误，本次结果作废"}},
    };
    const getdata::Settings s{"http://127.0.0.1:9", "518006", "2718"};
    for (const Thrown& kind : kinds) {
        for (int throw_at : {1, 2}) {  // the first request, or the first link conversion
            SCOPED_TRACE(std::string(kind.name) + " at request " + std::to_string(throw_at));
            int sent = 0;
            const getdata::Exchange exchange = [&](std::string_view, const std::string&) {
                if (++sent == throw_at)
                    kind.throw_it();
                getdata::http::Response r;
                r.failure.reset();
                r.status = 200;
                r.body = sent == 1 ? items(2) : R"({"data":{"url":"U"}})";
                return r;
            };
            const CallResult search = getdata::search_with(s, Platform::Jd, 1, 20, "k", exchange);
            EXPECT_TRUE(search.rows.empty());
            EXPECT_EQ(search.failure, kind.failure);
            sent = 0;
            const CallResult featured = getdata::featured_with(s, Platform::Jd, 1, exchange);
            EXPECT_TRUE(featured.rows.empty());
            EXPECT_EQ(featured.failure, kind.failure);
        }
        int sent = 0;
        const getdata::Exchange third_throws = [&](std::string_view, const std::string&) {
            if (++sent == 3)
                kind.throw_it();
            getdata::http::Response r;
            r.failure.reset();
            r.status = 200;
            r.body = R"({"data":{"url":"U"}})";
            return r;
        };
        const getdata::ConvertResult batch =
            getdata::convert_with(s, Platform::Jd, {"1", "2", "3", "4"}, third_throws);
        ASSERT_EQ(batch.conversions.size(), 2u) << kind.name;
        EXPECT_EQ(batch.conversions[1].link, "U");
        EXPECT_EQ(batch.failure, kind.failure);
    }
}

// Memory that runs out inside a call ends the call with its reason; making that reason needs no memory, for
// any allocation would fail again and end the program.
TEST(InternalError, RunningOutOfMemoryIsReportedWithoutMemory) {
    const getdata::Settings s{"http://127.0.0.1:9", "518006", "2718"};
    std::optional<test_support::RefusedAllocations> refused;
    const getdata::Exchange exchange = [&](std::string_view, const std::string&) {
        refused.emplace();
        return answered(items(2));  // its body is an allocation, refused
    };
    const CallResult search = getdata::search_with(s, Platform::Jd, 1, 20, "k", exchange);
    const std::optional<Failure> failure = search.failure;  // copied once memory is back
    refused.reset();
    EXPECT_EQ(failure, getdata::Failure({FailureKind::out_of_memory, "内存不足"}));
    const getdata::ConvertResult batch = getdata::convert_with(s, Platform::Jd, {"1", "2"}, exchange);
    const std::optional<Failure> batch_failure = batch.failure;
    refused.reset();
    EXPECT_EQ(batch_failure, getdata::Failure({FailureKind::out_of_memory, "内存不足"}));
}

}  // namespace
