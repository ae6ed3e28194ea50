// The HTTP session against a loopback service: headers, connection reuse, limits, certificates.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "fake_service.h"
#include "getdata/getdata.h"
#include "getdata/http.h"

namespace {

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
        ASSERT_TRUE(r.ok) << r.error;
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
            ASSERT_TRUE(s.post_json(url("/p"), "{}").ok);
        ASSERT_TRUE(s.get(url("/p")).ok);
    }
    EXPECT_EQ(fake.requests().size(), 22u);
    EXPECT_EQ(fake.connection_count(), 1u);
    Session other;
    ASSERT_TRUE(other.post_json(url("/p"), "{}").ok);
    EXPECT_EQ(fake.connection_count(), 2u);
}

TEST_F(HttpSession, ReadsTheBodyWhateverTheStatus) {
    for (int status : {200, 404, 500, 503}) {
        fake.queue("/p", Answer{status, "{\"data\":" + std::to_string(status) + "}"});
        Session s;
        const auto r = s.post_json(url("/p"), "{}");
        ASSERT_TRUE(r.ok) << status << r.error;
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "{\"data\":" + std::to_string(status) + "}");
        EXPECT_FALSE(r.transport_failure);
    }
}

TEST_F(HttpSession, GetIsPlain) {
    fake.queue("/img.png", Answer{200, std::string("\x89PNG\0\x01", 6), "image/png"});
    Session s;
    const auto r = s.get(url("/img.png"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, std::string("\x89PNG\0\x01", 6));
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_FALSE(reqs[0].has_header("Content-Type"));
    EXPECT_TRUE(reqs[0].body.empty());
}

TEST_F(HttpSession, TimeLimitEndsAHangingAnswer) {
    fake.queue("/slow", Answer{200, "{}", "application/json", {}, std::chrono::seconds(20)});
    Limits l;
    l.total_timeout_ms = 300;
    Session s(l);
    const auto start = std::chrono::steady_clock::now();
    const auto r = s.post_json(url("/slow"), "{}");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.transport_failure);
    EXPECT_FALSE(r.error.empty());
    EXPECT_LT(elapsed, std::chrono::seconds(5));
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
        EXPECT_EQ(r.ok, c.ok) << c.size << (c.chunked ? " chunked" : "");
        if (c.ok) {
            EXPECT_EQ(r.body.size(), c.size);
        } else {
            EXPECT_FALSE(r.transport_failure);
            EXPECT_NE(r.error.find("1000"), std::string::npos) << r.error;
            EXPECT_TRUE(r.body.empty());
        }
    }
}

TEST_F(HttpSession, RefusedConnectionIsATransportFailure) {
    const std::string gone = url("/p");
    fake.stop();
    Session s;
    const auto r = s.post_json(gone, "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.transport_failure);
    EXPECT_FALSE(r.error.empty());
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
    ASSERT_TRUE(redirect.ok) << redirect.error;
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.body, "");
    EXPECT_EQ(redirect.location, url("/b?q=1"));
    const auto page = s.get_headers(url("/page"));
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "");
    EXPECT_EQ(page.location, "");
    EXPECT_FALSE(s.get(url("/page")).ok);  // the cap holds again for a body that is read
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
    ASSERT_TRUE(not_followed.ok);
    EXPECT_EQ(not_followed.status, 302);
    EXPECT_EQ(not_followed.body, "moved");

    Limits l;
    l.max_redirects = 5;
    Session following(l);
    const auto followed = following.get(url("/hop"));
    ASSERT_TRUE(followed.ok);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "here");

    EXPECT_FALSE(following.get(url("/loop")).ok);
    EXPECT_EQ(fake.requests_to("/loop").size(), 6u);  // the first request and five redirects
    const auto file = following.get(url("/file"));
    EXPECT_FALSE(file.ok);
    EXPECT_EQ(file.body.find("root"), std::string::npos);
}

// A loopback HTTPS service with a self-signed certificate for 127.0.0.1, made for this run only, that counts
// the requests it answers.
class SelfSignedService {
  public:
    SelfSignedService() {
        char name[] = "/tmp/mihuotong-tls-XXXXXX";
        dir_ = ::mkdtemp(name);
        const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
        const std::string make = std::string(OPENSSL_PATH) +
                                 " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                 " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                 key + " -out " + cert + " 2>/dev/null";
        made_ = std::system(make.c_str()) == 0;
        server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        const auto answer = [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("{}", "application/json");
        };
        server_->Post(".*", answer);
        server_->Get(".*", answer);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (port_ > 0 && !server_->is_running()) {
            std::this_thread::yield();
        }
    }
    ~SelfSignedService() {
        server_->stop();
        thread_.join();
        std::filesystem::remove_all(dir_);
    }
    bool made() const { return made_ && server_->is_valid() && port_ > 0; }
    int port() const { return port_; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

    std::atomic<int> hits{0};

  private:
    std::string dir_;
    bool made_ = false;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = -1;
    std::thread thread_;
};

// An https service address is checked like an https thumbnail: a certificate that no trusted authority signed
// is refused before a byte of the request leaves, for the service's POSTs as for GETs, and a whole search
// against it fails instead of returning rows.
TEST(HttpsSession, SelfSignedServiceIsRefused) {
    getdata::http::global_init();
    SelfSignedService service;
    ASSERT_TRUE(service.made());

    Session s;
    for (const auto& r : {s.post_json(service.base_url() + "/union/search", "{}"),
                          s.get(service.base_url() + "/img/1.png")}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.transport_failure);
        EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
    }
    const auto search =
        getdata::search({service.base_url(), "518006", "2718"}, getdata::Platform::Jd, 1, 20, "手机");
    EXPECT_TRUE(search.failure.has_value());
    EXPECT_TRUE(search.rows.empty());
    EXPECT_EQ(service.hits, 0);

    // The service itself answers a client that skips the check, so the refusal above is the certificate's.
    httplib::SSLClient unchecked("127.0.0.1", service.port());
    unchecked.enable_server_certificate_verification(false);
    const auto answer = unchecked.Post("/union/search", "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(service.hits, 1);
}

}  // namespace
