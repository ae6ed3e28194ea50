// The HTTP session against a loopback service: headers, connection reuse, limits, certificates.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "certificates.h"
#include "failure_print.h"
#include "fake_service.h"
#include "getdata/getdata.h"
#include "getdata/http.h"
#include "raw_peer.h"
#include "time_scale.h"

namespace {

using getdata::FailureKind;
using getdata::http::Limits;
using getdata::http::Session;
using test_support::Answer;
using test_support::FakeService;

class HttpSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { getdata::http::global_init(); }
    FakeService fake;
    std::string url(const std::string& path) const { return fake.base_url() + path; }
};

TEST_F(HttpSession, PostSendsTheBodyWithOnlyTheJsonContentType) {
    fake.queue("/p", Answer{200, "{}"});
    fake.queue("/p", Answer{200, "{}"});
    Session s;
    const std::string small = R"({"k":"手机"})";
    const std::string large(2u << 20, 'x');  // long enough for curl to ask for 100-continue if allowed
    for (const std::string* body : {&small, &large}) {
        const auto r = s.post_json(url("/p"), *body);
        ASSERT_TRUE(r.ok()) << r.error;
    }
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_FALSE(r.has_header("Expect"));
        EXPECT_FALSE(r.has_header("Cookie"));
    }
    EXPECT_EQ(reqs[0].body, small);
    EXPECT_EQ(reqs[1].body, large);
}

TEST_F(HttpSession, ReusesOneConnectionForAllRequests) {
    fake.on("/p", [](const test_support::RecordedRequest&) { return Answer{200, "{}"}; });
    {
        Session s;
        for (int i = 0; i < 21; ++i)
            ASSERT_TRUE(s.post_json(url("/p"), "{}").ok());
        ASSERT_TRUE(s.get(url("/p")).ok());
    }
    EXPECT_EQ(fake.requests().size(), 22u);
    EXPECT_EQ(fake.connection_count(), 1u);
    Session other;
    ASSERT_TRUE(other.post_json(url("/p"), "{}").ok());
    EXPECT_EQ(fake.connection_count(), 2u);
}

TEST_F(HttpSession, ReadsTheBodyWhateverTheStatus) {
    for (int status : {200, 404, 500, 503}) {
        fake.queue("/p", Answer{status, "{\"data\":" + std::to_string(status) + "}"});
        Session s;
        const auto r = s.post_json(url("/p"), "{}");
        ASSERT_TRUE(r.ok()) << status << r.error;
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "{\"data\":" + std::to_string(status) + "}");
        EXPECT_EQ(r.failure, std::nullopt);
    }
}

TEST_F(HttpSession, GetIsPlain) {
    fake.queue("/img.png", Answer{200, std::string("\x89PNG\0\x01", 6), "image/png"});
    Session s;
    const auto r = s.get(url("/img.png"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.body, std::string("\x89PNG\0\x01", 6));
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_FALSE(reqs[0].has_header("Content-Type"));
    EXPECT_TRUE(reqs[0].body.empty());
}

TEST_F(HttpSession, TimeLimitEndsAHangingAnswer) {
    // The answer would come long after the bound below.
    fake.queue("/slow",
               Answer{200, "{}", "application/json", {}, test_support::scaled(std::chrono::seconds(20))});
    Limits l;
    l.total_timeout_ms = 300;
    Session s(l);
    const auto start = std::chrono::steady_clock::now();
    const auto r = s.post_json(url("/slow"), "{}");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure, FailureKind::timed_out);
    EXPECT_FALSE(r.error.empty());
    EXPECT_LT(elapsed, test_support::scaled(std::chrono::seconds(5)));
}

TEST_F(HttpSession, BodyOverTheCapFails) {
    struct Case {
        bool chunked;
        std::size_t size;
        bool ok;
    };
    const Case cases[] = {
        {false, 1000, true}, {false, 1001, false},  {true, 1000, true},
        {true, 1001, false}, {true, 300000, false}, {false, 300000, false},
    };
    for (const Case& c : cases) {
        Answer a{200, std::string(c.size, 'a')};
        a.chunked = c.chunked;
        fake.queue("/big", a);
        Limits l;
        l.max_body_bytes = 1000;
        Session s(l);
        const auto r = s.get(url("/big"));
        EXPECT_EQ(r.ok(), c.ok) << c.size << (c.chunked ? " chunked" : "");
        if (c.ok) {
            EXPECT_EQ(r.body.size(), c.size);
        } else {
            EXPECT_EQ(r.failure, FailureKind::too_large);
            EXPECT_NE(r.error.find("1000"), std::string::npos) << r.error;
            EXPECT_TRUE(r.body.empty());
        }
    }
}

// A peer that could not be reached at all is told apart from one that was reached and then failed: a batch
// gives up on the first kind only.
TEST_F(HttpSession, UnreachableOnlyWhenNoConnectionCameAbout) {
    const test_support::RawPeer resetting("", test_support::RawPeer::End::reset);
    fake.queue("/slow", Answer{200, "{}", "application/json", {}, std::chrono::seconds(20)});
    const struct {
        const char* name;
        std::string url;
        FailureKind kind;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/p",
         FailureKind::unreachable},
        // A label of over 63 bytes cannot go into a DNS query: the resolver refuses it without asking a
        // server.
        {"name not resolved", "http://" + std::string(70, 'a') + ".invalid/p", FailureKind::unreachable},
        {"reset", resetting.base_url() + "/p", FailureKind::cut_off},
        {"answer timed out", url("/slow"), FailureKind::timed_out},
    };
    Limits l;
    l.total_timeout_ms = 300;
    for (const auto& c : cases) {
        Session s(l);
        const auto r = s.post_json(c.url, "{}");
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(getdata::http::transport_failure(*r.failure)) << c.name;
        EXPECT_EQ(r.failure, c.kind) << c.name << ": " << r.error;
    }
}

// An option that libcurl refuses fails its request with the option named: nothing is sent, not even with the
// options of the request before it still on the handle.
TEST_F(HttpSession, RefusedOptionFailsTheRequestUnsent) {
    fake.on("/p", [](const test_support::RecordedRequest&) { return Answer{200, "{}"}; });
    Session s;
    ASSERT_TRUE(s.post_json(url("/p"), "{\"n\":1}").ok());
    // libcurl takes no string option over 8,000,000 bytes.
    const auto refused = s.post_json(url("/p?") + std::string(9'000'000, 'q'), "{\"n\":2}");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure, FailureKind::network_unusable);
    EXPECT_EQ(refused.error.rfind("网络库 libcurl 不接受请求的设置 CURLOPT_URL（", 0), 0u) << refused.error;
    EXPECT_NE(refused.error.find("），请求没有发出"), std::string::npos) << refused.error;
    EXPECT_EQ(fake.requests().size(), 1u);
    // The session goes on with the next request.
    ASSERT_TRUE(s.post_json(url("/p"), "{\"n\":3}").ok());
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].body, "{\"n\":3}");
    EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
}

// A body far over the cap does not matter when only the headers are read; the session goes on after it.
TEST_F(HttpSession, HeadersOnlyGivesStatusAndAbsoluteLocationWithoutTheBody) {
    Answer moved{301, std::string(1 << 20, 'x'), "text/html"};
    moved.headers.push_back({"Location", "../b?q=1"});
    fake.on("/a/x", moved);
    fake.on("/page", Answer{200, std::string(1 << 20, 'y'), "text/html"});
    fake.on("/small", Answer{200, "ok", "text/plain"});
    Limits l;
    l.max_body_bytes = 1000;
    Session s(l);
    const auto redirect = s.get_headers(url("/a/x"));
    ASSERT_TRUE(redirect.ok()) << redirect.error;
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.body, "");
    EXPECT_EQ(redirect.location, url("/b?q=1"));
    const auto page = s.get_headers(url("/page"));
    ASSERT_TRUE(page.ok()) << page.error;
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "");
    EXPECT_EQ(page.location, "");
    EXPECT_FALSE(s.get(url("/page")).ok());  // the cap holds again for a body that is read
    EXPECT_EQ(s.get(url("/small")).body, "ok");
}

TEST_F(HttpSession, RedirectsFollowedOnlyWithinTheLimitAndOnlyToHttp) {
    const auto redirect = [](const std::string& to) {
        Answer a{302, "moved", "text/plain"};
        a.headers.push_back({"Location", to});
        return a;
    };
    fake.on("/target", [](const test_support::RecordedRequest&) {
        return Answer{200, "here", "text/plain"};
    });
    fake.on("/hop", [&](const test_support::RecordedRequest&) { return redirect(url("/target")); });
    fake.on("/loop", [&](const test_support::RecordedRequest&) { return redirect(url("/loop")); });
    fake.on("/file", [&](const test_support::RecordedRequest&) { return redirect("file:///etc/passwd"); });

    Session plain;  // max_redirects 0
    const auto not_followed = plain.get(url("/hop"));
    ASSERT_TRUE(not_followed.ok());
    EXPECT_EQ(not_followed.status, 302);
    EXPECT_EQ(not_followed.body, "moved");

    Limits l;
    l.max_redirects = 5;
    Session following(l);
    const auto followed = following.get(url("/hop"));
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "here");

    EXPECT_FALSE(following.get(url("/loop")).ok());
    EXPECT_EQ(fake.requests_to("/loop").size(), 6u);  // the first request and five redirects
    const auto file = following.get(url("/file"));
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.body.find("root"), std::string::npos);
}

// An https service address is checked like an https thumbnail: a certificate that no trusted authority signed
// is refused before a byte of the request leaves, for the service's POSTs as for GETs, and a whole search
// against it fails instead of returning rows.
TEST(HttpsSession, SelfSignedServiceIsRefused) {
    getdata::http::global_init();
    test_support::Certificates certificates;
    const test_support::TlsFiles self_signed = certificates.make("service");
    ASSERT_TRUE(certificates.ok());
    FakeService service(self_signed);
    for (const char* path : {"/union/search", "/img/1.png"})
        service.on(path, Answer{200, "{}"});

    Session s;
    for (const auto& r :
         {s.post_json(service.url("/union/search"), "{}"), s.get(service.url("/img/1.png"))}) {
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(getdata::http::transport_failure(*r.failure));
        EXPECT_EQ(r.failure, FailureKind::insecure) << r.error;
    }
    const auto search =
        getdata::search({service.base_url(), "518006", "2718"}, getdata::Platform::Jd, 1, 20, "手机");
    ASSERT_TRUE(search.failure.has_value());
    EXPECT_EQ(search.failure->kind, FailureKind::insecure) << search.failure->text;
    EXPECT_TRUE(search.rows.empty());
    EXPECT_TRUE(service.requests().empty());

    // The service itself answers a client that skips the check, so the refusal above is the certificate's.
    httplib::SSLClient unchecked("127.0.0.1", service.port());
    unchecked.enable_server_certificate_verification(false);
    const auto answer = unchecked.Post("/union/search", "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
