// A platform's Api against its loopback fake over HTTPS, as the gateway would send the calls, trusting the
// test's certificate: the tests that prove a fake and an Api read the document alike.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

#include "api.h"
#include "certificates.h"
#include "fake_common.h"

namespace union_fakes {

struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
};

// `gateway` is https://127.0.0.1:PORT[/path]; the call's path and query follow it.
inline Reply send(const std::string& gateway, const mihuotong::service::union_api::Call& call,
                  const std::string& cert_file) {
    const std::string rest = gateway.substr(gateway.find("//") + 2);
    const std::size_t slash = rest.find('/');
    const std::string host_port = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    const std::size_t colon = host_port.find(':');
    httplib::SSLClient client(host_port.substr(0, colon), std::stoi(host_port.substr(colon + 1)));
    client.set_ca_cert_path(cert_file.c_str());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    std::string target = path + call.path;
    if (target.empty()) {
        target = "/";
    }
    if (!call.query.empty()) {
        target += "?" + call.query;
    }
    const auto r = client.Post(target, call.body, call.content_type);
    return r ? Reply{r->status, r->body} : Reply{};
}

class ApiWithFake : public ::testing::Test {
  protected:
    using Api = mihuotong::service::union_api::Api;
    using Call = mihuotong::service::union_api::Call;
    using Context = mihuotong::service::union_api::Context;
    using ErrorKind = mihuotong::service::union_api::ErrorKind;
    using Keys = mihuotong::service::union_api::Keys;

    // The fake of `source` serving, and the platform's Api with `keys` (the fake's own made-up keys).
    void start(const char* source, const Keys& keys) {
        source_ = source;
        tls_ = certs_.make("union");
        ASSERT_TRUE(certs_.ok());
        fake_ = make_fake(source, tls_);
        ASSERT_TRUE(fake_);
        api_ = make(keys);
        ASSERT_TRUE(api_);
    }

    std::unique_ptr<Api> make(const Keys& keys) const {
        const auto* p = mihuotong::service::union_api::find_platform(source_);
        return p != nullptr && p->make ? p->make(keys) : nullptr;
    }

    Context now(const char* request_id = "req-1") const { return at(unix_now(), request_id); }
    static Context at(std::int64_t t, const char* request_id = "req-1") {
        Context c;
        c.now = t;
        c.request_id = request_id;
        return c;
    }

    Reply send(const Call& call) const { return union_fakes::send(fake_->gateway(), call, tls_.cert_file); }

    // The featured list's second page of one: its own list, not the search's, paged as asked.
    void expect_featured_paged() {
        fake_->set_featured({{"f1", "精选", "店 F", 990, 0, "1"}, {"f2", "精选二", "店 F", 880, 80, "2"}});
        const auto call = api_->featured_call(2, 1, now());
        ASSERT_TRUE(call);
        mihuotong::service::union_api::Page page;
        mihuotong::service::union_api::Error error;
        ASSERT_TRUE(api_->parse_featured(send(*call).body, page, error)) << error.message;
        ASSERT_EQ(page.rows.size(), 1u);
        EXPECT_EQ(page.rows[0].goods_id, "f2");
        EXPECT_EQ(page.rows[0].price, "8.00");
    }

    // The latency set holds each answer back at least that long.
    void expect_latency_delays_answers() {
        using clock = std::chrono::steady_clock;
        const auto timed = [this] {
            const auto start = clock::now();
            EXPECT_EQ(send(api_->search_call({"x", 1, 20}, now())).status, 200);
            return clock::now() - start;
        };
        fake_->set_latency(std::chrono::milliseconds(300));
        EXPECT_GE(timed(), std::chrono::milliseconds(300));
        EXPECT_GE(timed(), std::chrono::milliseconds(300));
    }

    // Each failure the fake can be told to give reads as its kind from a search; the next search passes.
    void expect_failures_read_as_their_kinds() {
        const struct {
            Failure failure;
            ErrorKind kind;
        } cases[] = {
            {Failure::signature, ErrorKind::signature},       {Failure::credentials, ErrorKind::credentials},
            {Failure::too_frequent, ErrorKind::too_frequent}, {Failure::arguments, ErrorKind::arguments},
            {Failure::malformed, ErrorKind::malformed},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(static_cast<int>(k.failure));
            fake_->fail_next(k.failure);
            mihuotong::service::union_api::Page page;
            mihuotong::service::union_api::Error error;
            EXPECT_FALSE(api_->parse_search(send(api_->search_call({"x", 1, 20}, now())).body, page, error));
            EXPECT_EQ(error.kind, k.kind);
            EXPECT_TRUE(api_->parse_search(send(api_->search_call({"x", 1, 20}, now())).body, page, error));
        }
        EXPECT_TRUE(fake_->refusals().empty());
    }

    // A call that breaks one of the document's rules: refused in the way the Api reads as `kind`, and
    // recorded with `reason`.
    void expect_refused(const Call& call, ErrorKind kind, const std::string& reason) {
        const auto before = fake_->refusals().size();
        std::string link;
        mihuotong::service::union_api::Error error;
        EXPECT_FALSE(api_->parse_convert(send(call).body, link, error));
        EXPECT_EQ(error.kind, kind);
        const auto refusals = fake_->refusals();
        ASSERT_EQ(refusals.size(), before + 1);
        EXPECT_EQ(refusals.back(), reason);
    }

    test_support::Certificates certs_;
    test_support::TlsFiles tls_;
    std::unique_ptr<UnionFake> fake_;
    std::unique_ptr<Api> api_;
    std::string source_;
};

}  // namespace union_fakes
