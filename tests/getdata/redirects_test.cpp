// Short links followed through their redirects against a loopback fake reached under a platform's host name
// (mapped with the session's resolve entries): one request per redirect, never the destination itself, no
// body read, and a reason for every way the chain leads nowhere.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "failure_print.h"
#include "fake_service.h"
#include "getdata/exchange.h"
#include "getdata/getdata.h"

namespace {

using getdata::Destination;
using getdata::Failure;
using getdata::FailureKind;
using test_support::Answer;
using test_support::FakeService;
using test_support::redirect;

// The reason of a chain that led nowhere, for the messages of failed expectations.
std::string why(const Destination& d) {
    return d.failure ? d.failure->text : std::string();
}

// The destination the tests look for: JD's product pages.
bool jd_item(const std::string& url) {
    return url.rfind("https://item.jd.com/", 0) == 0;
}

class Redirects : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { getdata::http::global_init(); }

    // "http://u.jd.com:PORT" + path: the fake, under a short link host that only the session's resolve
    // entry knows.
    std::string at(const std::string& path) const { return "http://u.jd.com:" + port() + path; }
    std::string port() const { return std::to_string(fake.port()); }

    getdata::http::Session session(long total_timeout_ms = 15000) const {
        getdata::http::Limits limits = getdata::service_limits();
        limits.total_timeout_ms = total_timeout_ms;
        return getdata::http::Session(limits,
                                      getdata::http::Network{{"u.jd.com:" + port() + ":127.0.0.1"}, ""});
    }

    std::vector<std::string> paths_requested() const {
        std::vector<std::string> paths;
        for (const auto& r : fake.requests())
            paths.push_back(r.method + " " + r.path);
        return paths;
    }

    FakeService fake;
};

TEST_F(Redirects, HopByHopToTheFirstWantedLocationWhichIsNotRequested) {
    // Absolute and relative Locations, and a redirect whose body is far over the session's cap: only its
    // headers are read.
    fake.on("/s", redirect(at("/b")));
    Answer big = redirect("/c?x=1");
    big.body = std::string(1 << 20, 'x');
    fake.on("/b", big);
    fake.on("/c", redirect("https://item.jd.com/100012043978.html?spm=1"));
    getdata::http::Limits limits = getdata::service_limits();
    limits.max_body_bytes = 1000;
    getdata::http::Session s(limits, getdata::http::Network{{"u.jd.com:" + port() + ":127.0.0.1"}, ""});

    const Destination d = getdata::follow_redirects_with(s, at("/s"), jd_item);
    ASSERT_TRUE(d.url) << why(d);
    EXPECT_EQ(*d.url, "https://item.jd.com/100012043978.html?spm=1");
    EXPECT_FALSE(d.failure);
    EXPECT_EQ(d.requests, 3);
    EXPECT_EQ(paths_requested(), (std::vector<std::string>{"GET /s", "GET /b", "GET /c"}));
    const auto requests = fake.requests();
    EXPECT_EQ(requests[0].header("Host"), "u.jd.com:" + port());
    EXPECT_EQ(requests[2].target, "/c?x=1");
}

TEST_F(Redirects, ChainsThatLeadNowhereSayWhy) {
    fake.on("/loop1", redirect(at("/loop2")));
    fake.on("/loop2", redirect(at("/loop1")));
    for (int i = 1; i <= 6; ++i)
        fake.on("/hop" + std::to_string(i), redirect(at("/hop" + std::to_string(i + 1))));
    fake.on("/file", redirect("file:///etc/passwd"));
    fake.on("/ftp", redirect("ftp://item.jd.com/1.html"));
    fake.on("/page", Answer{200, "<html><title>京东</title></html>", "text/html"});
    fake.on("/gone", Answer{404, "", "text/plain"});
    fake.on("/nowhere", Answer{302, "", "text/plain"});
    const std::string with_password = "http://u.jd.com:x@127.0.0.1:" + port() + "/s";
    fake.on("/to-password", redirect(with_password));
    fake.on("/to-user", redirect("https://item.jd.com:80@127.0.0.1:" + port() + "/1000.html"));
    const struct {
        std::string path;
        int requests;
        std::string reason;
        FailureKind kind = FailureKind::not_a_product_link;
    } cases[] = {
        {"/loop1", 2, "跳转形成循环：“" + at("/loop2") + "”又跳回已经到过的“" + at("/loop1") + "”"},
        {"/hop1", 5, "跳转 5 次后仍没有到达商品链接，最后一次跳转到“" + at("/hop6") + "”"},
        {"/file", 1, "“" + at("/file") + "”跳转到“file:///etc/passwd”：不是 http 或 https 地址，不再跟随"},
        {"/ftp", 1,
         "“" + at("/ftp") + "”跳转到“ftp://item.jd.com/1.html”：不是 http 或 https 地址，不再跟随"},
        {"/page", 1, "“" + at("/page") + "”没有跳转（HTTP 200），不是可识别的商品链接"},
        {"/gone", 1, "“" + at("/gone") + "”没有跳转（HTTP 404），不是可识别的商品链接"},
        {"/nowhere", 1, "“" + at("/nowhere") + "”的应答是跳转（HTTP 302），却没有给出跳转地址"},
        // The host is the one after the "@"; what stands before it is never sent.
        {"/to-password", 1,
         "“" + at("/to-password") + "”跳转到“" + with_password +
             "”：在主机名前带有用户名或密码（“@”之前的部分），不打开这样的地址",
         FailureKind::refused},
        {"/to-user", 1,
         "“" + at("/to-user") + "”跳转到“https://item.jd.com:80@127.0.0.1:" + port() +
             "/1000.html”：在主机名前带有用户名或密码（“@”之前的部分），不打开这样的地址",
         FailureKind::refused},
    };
    for (const auto& c : cases) {
        const std::size_t before = fake.requests().size();
        getdata::http::Session s = session();
        const Destination d = getdata::follow_redirects_with(s, at(c.path), jd_item);
        EXPECT_FALSE(d.url) << c.path;
        EXPECT_EQ(d.failure, (Failure{c.kind, c.reason})) << c.path;
        EXPECT_EQ(d.requests, c.requests) << c.path;
        EXPECT_EQ(fake.requests().size() - before, static_cast<std::size_t>(c.requests)) << c.path;
    }
}

// A short link that names credentials is not opened at all: the request would carry them.
TEST_F(Redirects, AnAddressWithAUserNameIsNotOpened) {
    fake.on("/s", redirect("https://item.jd.com/1.html"));
    for (const std::string& address :
         {"http://u.jd.com:x@127.0.0.1:" + port() + "/s", "http://user@u.jd.com:" + port() + "/s"}) {
        getdata::http::Session s = session();
        const Destination d = getdata::follow_redirects_with(s, address, jd_item);
        EXPECT_FALSE(d.url) << address;
        EXPECT_EQ(d.failure,
                  (Failure{FailureKind::refused, "“" + address +
                                                     "”在主机名前带有用户名或密码（“@”之前的部分），"
                                                     "不打开这样的地址"}));
        EXPECT_EQ(d.requests, 0);
    }
    // The fake is there and answers the same path without credentials.
    getdata::http::Session s = session();
    EXPECT_TRUE(getdata::follow_redirects_with(s, at("/s"), jd_item).url);
    EXPECT_EQ(paths_requested(), (std::vector<std::string>{"GET /s"}));
}

TEST_F(Redirects, AShortLinkThatNeverAnswersEndsAtTheTimeLimit) {
    Answer never{302, "", "text/plain"};
    never.headers.push_back({"Location", "https://item.jd.com/1.html"});
    never.gate = "never";
    fake.hold("never");
    fake.on("/hang", never);
    Destination d;
    std::thread client([&] {
        getdata::http::Session s = session(500);
        d = getdata::follow_redirects_with(s, at("/hang"), jd_item);
    });
    // The request arrives and waits at the gate, however slowly the fake gets to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fake.held_at("never") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client.join();
    EXPECT_EQ(fake.held_at("never"), 1u);
    EXPECT_EQ(fake.requests_to("/hang").size(), 1u);
    EXPECT_FALSE(d.url);
    EXPECT_EQ(d.requests, 1);
    ASSERT_TRUE(d.failure);
    EXPECT_EQ(d.failure->kind, FailureKind::timed_out);
    EXPECT_EQ(why(d).rfind("打开“" + at("/hang") + "”失败：等待应答超时：0.5 秒内", 0), 0u) << why(d);
    fake.release("never");
}

// A deadline shortens each request to the time left and starts none once it has passed.
TEST_F(Redirects, NoRequestRunsPastTheDeadline) {
    Answer never = redirect("https://item.jd.com/1.html");
    never.gate = "late";
    fake.hold("late");
    fake.on("/late", never);
    {
        getdata::http::Session s = session();
        const Destination d = getdata::follow_redirects_with(
            s, at("/late"), jd_item, std::chrono::steady_clock::now() - std::chrono::seconds(1));
        EXPECT_EQ(d.requests, 0);
        EXPECT_EQ(d.failure, (Failure{FailureKind::not_sent, "时间已到，没有再打开“" + at("/late") + "”"}));
    }
    getdata::http::Session s = session();  // 15 s for each request of its own
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    const Destination d = getdata::follow_redirects_with(s, at("/late"), jd_item, deadline);
    EXPECT_EQ(fake.held_at("late"), 1u);  // the request arrived
    EXPECT_EQ(d.requests, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - deadline, std::chrono::seconds(5));
    ASSERT_TRUE(d.failure);
    EXPECT_EQ(d.failure->kind, FailureKind::timed_out);
    EXPECT_EQ(why(d).rfind("打开“" + at("/late") + "”失败：等待应答超时：0.4 秒内", 0), 0u) << why(d);
    fake.release("late");
}

TEST_F(Redirects, ARefusedConnectionIsANetworkFailure) {
    const std::string closed = std::to_string(test_support::closed_port());
    const Destination d =
        getdata::follow_redirects(getdata::http::Network{{"u.jd.com:" + closed + ":127.0.0.1"}, ""},
                                  "http://u.jd.com:" + closed + "/x", jd_item);
    EXPECT_FALSE(d.url);
    EXPECT_EQ(d.requests, 1);
    ASSERT_TRUE(d.failure);
    EXPECT_EQ(d.failure->kind, FailureKind::unreachable) << why(d);
    EXPECT_EQ(why(d).rfind("打开“http://u.jd.com:" + closed + "/x”失败：", 0), 0u) << why(d);
}

}  // namespace
