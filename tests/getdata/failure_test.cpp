// Every way a call can fail outside the guarded step gives a reason in Chinese that says what happened: the
// network's failure with libcurl's own text kept, the service's msg, code and HTTP status, what came instead
// of JSON, how much of a page a lost service left, an internal error. No reason names a platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_service.h"
#include "getdata/exchange.h"
#include "getdata/getdata.h"
#include "raw_peer.h"

namespace {

using getdata::CallResult;
using getdata::Platform;
using test_support::Answer;
using test_support::FakeService;
using test_support::RawPeer;

// A self-signed certificate for 127.0.0.1, made for this run only.
class SelfSigned {
  public:
    SelfSigned() {
        char name[] = "/tmp/mihuotong-tls-XXXXXX";
        dir_ = ::mkdtemp(name);
        files_ = {dir_ + "/cert.pem", dir_ + "/key.pem"};
        const std::string make = std::string(OPENSSL_PATH) +
                                 " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                 " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                 files_.key_file + " -out " + files_.cert_file + " 2>/dev/null";
        made_ = std::system(make.c_str()) == 0;
    }
    ~SelfSigned() { std::filesystem::remove_all(dir_); }
    bool made() const { return made_; }
    const test_support::TlsFiles& files() const { return files_; }

  private:
    std::string dir_;
    test_support::TlsFiles files_;
    bool made_ = false;
};

// Whatever a case needs to answer, kept alive for the call.
struct Scene {
    std::unique_ptr<FakeService> fake;
    std::unique_ptr<RawPeer> raw;
    std::unique_ptr<SelfSigned> tls;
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

struct FailureCase {
    const char* name;
    Serve serve;
    std::string starts;     // the reason's beginning, exactly
    std::string continues;  // text that follows somewhere after it (libcurl's own words), or ""
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FailureCase> failure_cases() {
    return {
        {"refused", [](Scene&) { return "http://127.0.0.1:" + std::to_string(test_support::closed_port()); },
         "搜索请求失败：连接被拒绝：该地址上没有服务在运行（Failed to connect to 127.0.0.1 port ",
         // libcurl 7.88 says "Couldn't connect", 8.x "Could not connect".
         " connect to server）"},
        {"timed_out", fake_answer(Answer{200, "{}", "application/json", {}, std::chrono::seconds(20)}),
         "搜索请求失败：等待应答超时：0.3 秒内没有收到完整的应答（Operation timed out with ", "）"},
        {"reset", raw_reply("", RawPeer::End::reset),
         "搜索请求失败：连接被服务器重置（Recv failure: Connection reset by peer）", ""},
        {"closed_without_answer", raw_reply("", RawPeer::End::close),
         "搜索请求失败：服务器没有应答就关闭了连接（Empty reply from server）", ""},
        // libcurl 7.88 says "transfer closed with 91 bytes remaining to read", 8.x "end of response with 91
        // bytes missing".
        {"body_cut_off_by_the_connection",
         raw_reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":[", RawPeer::End::close),
         "搜索请求失败：应答不完整：连接在应答传完之前断开（", " 91 bytes "},
        // A label of over 63 bytes cannot go into a DNS query: the resolver refuses it without asking a
        // server.
        {"name_not_resolved", [](Scene&) { return "http://" + std::string(70, 'a') + ".invalid"; },
         "搜索请求失败：无法解析服务器的主机名（Could not resolve host: aaaa", ".invalid）"},
        {"certificate_refused",
         [](Scene& scene) {
             scene.tls = std::make_unique<SelfSigned>();
             EXPECT_TRUE(scene.tls->made());
             scene.fake = std::make_unique<FakeService>(scene.tls->files());
             return scene.fake->base_url();
         },
         "搜索请求失败：服务器的证书未通过验证：不是受信任的机构签发、已过期或与地址不符（SSL certificate "
         "problem: ",
         "）"},
        {"error_status_with_msg_and_code",
         fake_answer(Answer{413, R"({"code":40001,"msg":"请求体太大：超过 65536 字节的上限"})"}),
         "推广服务拒绝了搜索请求：请求体太大：超过 65536 字节的上限（HTTP 413，代码 40001）", ""},
        {"error_code_with_status_200",
         fake_answer(Answer{200, R"({"code":40003,"msg":"未知的推广者 pub_id：1"})"}),
         "推广服务拒绝了搜索请求：未知的推广者 pub_id：1（代码 40003）", ""},
        {"error_status_with_msg_only", fake_answer(Answer{503, R"({"msg":"服务繁忙"})"}),
         "推广服务拒绝了搜索请求：服务繁忙（HTTP 503）", ""},
        {"html_page",
         fake_answer(html(502,
                          "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>"
                          "<body><h1>502</h1></body></html>")),
         "推广服务的搜索应答是一个网页，不是 JSON（HTTP 502，网页标题“502 Bad Gateway”）", ""},
        {"html_page_without_title", fake_answer(html(200, "<p>维护中</p>")),
         "推广服务的搜索应答是一个网页，不是 JSON（HTTP 200）", ""},
        {"empty_body", fake_answer(Answer{502, "", "text/plain"}), "推广服务的搜索应答是空的（HTTP 502）",
         ""},
        {"json_cut_off", fake_answer(Answer{200, R"({"data":[{"goodsId":1})"}),
         "推广服务的搜索应答不完整，在第 22 字节处中断（HTTP 200）", ""},
        {"plain_text", fake_answer(Answer{200, "Service Unavailable\n", "text/plain"}),
         "推广服务的搜索应答不是 JSON（HTTP 200，第 0 字节处格式错误：不是有效的值，开头是“Service "
         "Unavailable”）",
         ""},
        {"too_deep", fake_answer(Answer{200, std::string(100, '[')}),
         "推广服务的搜索应答超出读取上限：嵌套层数超过上限（HTTP 200）", ""},
        {"no_data", fake_answer(Answer{200, R"({"code":0})"}), "推广服务的搜索应答里没有 data（商品列表）",
         ""},
        {"data_not_a_list", fake_answer(Answer{200, R"({"code":0,"msg":"ok","data":"x"})"}),
         "推广服务的搜索应答里的 data 不是商品列表，而是字符串，服务的说明：“ok”", ""},
        {"array_instead_of_object", fake_answer(Answer{200, "[1,2]"}),
         "推广服务的搜索应答不是 JSON 对象，而是数组", ""},
        {"msg_with_control_characters_and_no_end",
         fake_answer(Answer{500, R"({"code":"E1","msg":"a\nb\u0007)" + std::string(300, 'x') + R"("})"}),
         "推广服务拒绝了搜索请求：a b " + std::string(116, 'x') + "…（HTTP 500，代码 E1）", ""},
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
    limits.total_timeout_ms = 300;
    getdata::http::Session session(limits);
    const getdata::Exchange exchange = [&](std::string_view path, const std::string& body) {
        return session.post_json(base + std::string(path), body);
    };
    const CallResult r =
        getdata::search_with({base, "518006", "2718"}, Platform::Jd, 1, 20, "手机", exchange);
    EXPECT_TRUE(r.rows.empty());
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->substr(0, c.starts.size()), c.starts) << *r.failure;
    EXPECT_NE(r.failure->find(c.continues, c.starts.size()), std::string::npos) << *r.failure;
    for (const char* label : {"京东", "淘宝", "拼多多", "唯品会", "抖音"})
        EXPECT_EQ(r.failure->find(label), std::string::npos) << *r.failure;
    // The same failure must read the same on every request, so no time it took.
    EXPECT_FALSE(std::regex_search(*r.failure, std::regex(" after [0-9]+ m"))) << *r.failure;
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
    EXPECT_EQ(getdata::search(s, Platform::Pdd, 1, 20, "k").failure,
              "推广服务拒绝了搜索请求：太大（HTTP 413，代码 40001）");
    EXPECT_EQ(getdata::featured(s, Platform::Vip, 1).failure,
              "推广服务的精选列表应答是一个网页，不是 JSON（HTTP 200，网页标题“维护”）");
    EXPECT_EQ(getdata::featured(s, Platform::Douyin, 1).failure, "该平台没有精选列表");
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
        EXPECT_EQ(r.failure->rfind(c.starts, 0), 0u) << *r.failure;
        EXPECT_EQ(r.failure->find("前 0"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Internal errors

struct Thrown {
    const char* name;
    std::function<void()> throw_it;
    const char* failure;
};

TEST(InternalError, AnythingThrownBecomesAFailureOfEveryCall) {
    const Thrown kinds[] = {
        {"std::exception", [] { throw std::runtime_error("injected"); },
         "客户端内部错误（injected），本次结果作废"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "客户端内部错误：内存不足，本次结果作废"},
        {"not an exception", [] { throw 42; }, "客户端内部错误，本次结果作废"},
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
                r.ok = true;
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
            r.ok = true;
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

}  // namespace
