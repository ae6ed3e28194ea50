// The fixture of a platform's tests against its loopback fake: the fake serving over HTTPS with a test
// certificate, the platform's Api made from the fake's own made-up keys, a small synchronous client that
// sends the Api's calls as the gateway would, and the checks every platform's fake shares. These tests prove
// that a fake and an Api read the documents alike.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api.h"
#include "certificates.h"
#include "fake_base.h"

namespace union_fakes {

struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
};

// POSTs `call` to `gateway` (https://127.0.0.1:PORT[/path], the call's path and query after it), trusting the
// certificate in `cert_file`.
inline Reply send(const std::string& gateway, const mihuotong::service::union_api::Call& call,
                  const std::string& cert_file) {
    const std::size_t path_at = gateway.find('/', gateway.find("://") + 3);
    const std::string origin = gateway.substr(0, path_at);
    std::string target = (path_at == std::string::npos ? "" : gateway.substr(path_at)) + call.path;
    if (target.empty()) {
        target = "/";
    }
    if (!call.query.empty()) {
        target += "?" + call.query;
    }
    httplib::Client client(origin);
    client.set_ca_cert_path(cert_file.c_str());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto r = client.Post(target, call.body, call.content_type);
    return r ? Reply{r->status, r->body} : Reply{};
}

// Each failure every fake can stage, with the kind the Api must read it as.
struct FailureKind {
    Failure failure;
    mihuotong::service::union_api::ErrorKind kind;
};

inline const std::vector<FailureKind>& failure_kinds() {
    using mihuotong::service::union_api::ErrorKind;
    static const std::vector<FailureKind> all = {
        {Failure::signature, ErrorKind::signature},       {Failure::credentials, ErrorKind::credentials},
        {Failure::too_frequent, ErrorKind::too_frequent}, {Failure::arguments, ErrorKind::arguments},
        {Failure::malformed, ErrorKind::malformed},
    };
    return all;
}

// A row with only its id, as the gateway hands a link call the rows it asks about.
inline mihuotong::service::union_api::Row row_with(const std::string& id) {
    mihuotong::service::union_api::Row r;
    r.goods_id = id;
    return r;
}

// A platform's keys by name.
inline std::map<std::string, const mihuotong::service::union_api::KeyRule*> key_rules(
    const mihuotong::service::union_api::Platform& p) {
    std::map<std::string, const mihuotong::service::union_api::KeyRule*> rules;
    for (const auto& k : p.keys) {
        rules[k.name] = &k;
    }
    return rules;
}

// The fields of a call that a gateway takes as a form POST to its own address; the secret is not among them.
inline Fields posted_form(const mihuotong::service::union_api::Call& call, const std::string& secret) {
    EXPECT_EQ(call.path, "");
    EXPECT_EQ(call.query, "");
    EXPECT_EQ(call.content_type, "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(call.body.find(secret), std::string::npos);
    return form_fields(call.body);
}

// Parses `body` as a search answer that must hold `rows` products.
inline void expect_search_rows(const mihuotong::service::union_api::Api& api, const std::string& body,
                               std::size_t rows, mihuotong::service::union_api::Page& page) {
    mihuotong::service::union_api::Error error;
    ASSERT_TRUE(api.parse_search(body, page, error)) << error.message;
    ASSERT_EQ(page.rows.size(), rows);
}

// What no platform's search answer is: a proxy's error page, nothing, a list, nesting far deeper than any
// answer.
inline const std::vector<std::string>& never_answers() {
    static const std::vector<std::string> all = {
        "<html><body>502 Bad Gateway</body></html>",
        "",
        "[]",
        std::string(200000, '[') + std::string(200000, ']'),
    };
    return all;
}

// What a search answer's row must read as.
struct ExpectedRow {
    const char* id;
    bool id_is_number;
    std::optional<std::string> shop;
    const char* price;
    const char* market;
    std::optional<std::string> sales;
    bool sales_is_number;
    const char* thumb;
    const char* hint = "";
    std::optional<std::string> link = std::nullopt;
};

// The rows, in order, are the rows wanted.
inline void expect_rows(const std::vector<mihuotong::service::union_api::Row>& rows,
                        const std::vector<ExpectedRow>& want) {
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const ExpectedRow& e = want[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(r.goods_id, e.id);
        EXPECT_EQ(r.goods_id_is_number, e.id_is_number);
        EXPECT_EQ(r.shop, e.shop);
        EXPECT_EQ(r.price, e.price);
        EXPECT_EQ(r.market_price, e.market);
        EXPECT_EQ(r.sales_tip, e.sales);
        EXPECT_EQ(r.sales_tip_is_number, e.sales_is_number);
        EXPECT_EQ(r.thumb_url, e.thumb);
        EXPECT_EQ(r.link_hint, e.hint);
        EXPECT_EQ(r.link, e.link);
    }
}

// Each of `bodies`, and each of never_answers(), is no answer a search can read: it fails as malformed, with
// a short reason.
template <typename Bodies>
void expect_malformed_searches(const mihuotong::service::union_api::Api& api, const Bodies& bodies) {
    std::vector<std::string> all = never_answers();
    all.insert(all.end(), std::begin(bodies), std::end(bodies));
    for (const std::string& body : all) {
        SCOPED_TRACE(body.substr(0, 80));
        mihuotong::service::union_api::Page page;
        mihuotong::service::union_api::Error error;
        EXPECT_FALSE(api.parse_search(body, page, error));
        EXPECT_EQ(error.kind, mihuotong::service::union_api::ErrorKind::malformed);
        EXPECT_FALSE(error.message.empty());
        EXPECT_LT(error.message.size(), 200u);
    }
}

// An error answer of a platform's, and the error the Api reads from it.
struct ErrorAnswer {
    std::string body;
    mihuotong::service::union_api::ErrorKind kind;
    const char* code;
    const char* message;  // nullptr: any message
};

// The error the Api read is the one the answer carries.
inline void expect_error(const mihuotong::service::union_api::Error& e, const ErrorAnswer& k) {
    EXPECT_EQ(e.kind, k.kind);
    EXPECT_EQ(e.code, k.code);
    if (k.message != nullptr) {
        EXPECT_EQ(e.message, k.message);
    }
}

// The error is read alike whichever call it answers: a search, the featured list, a single id's link and a
// batch's links.
inline void expect_error_from_every_call(const mihuotong::service::union_api::Api& api,
                                         const ErrorAnswer& k) {
    using namespace mihuotong::service::union_api;
    SCOPED_TRACE(k.body);
    const Row a = row_with("1");
    Page page;
    std::string link;
    std::vector<std::optional<std::string>> links;
    Error e1, e2, e3, e4;
    EXPECT_FALSE(api.parse_search(k.body, page, e1));
    EXPECT_FALSE(api.parse_featured(k.body, page, e2));
    EXPECT_FALSE(api.parse_convert(k.body, link, e3));
    EXPECT_FALSE(api.parse_links(k.body, {&a}, links, e4));
    for (const Error* e : {&e1, &e2, &e3, &e4}) {
        expect_error(*e, k);
    }
}

class PlatformFakeTest : public ::testing::Test {
  protected:
    using Api = mihuotong::service::union_api::Api;
    using Call = mihuotong::service::union_api::Call;
    using Context = mihuotong::service::union_api::Context;
    using Error = mihuotong::service::union_api::Error;
    using ErrorKind = mihuotong::service::union_api::ErrorKind;
    using Keys = mihuotong::service::union_api::Keys;
    using Page = mihuotong::service::union_api::Page;

    explicit PlatformFakeTest(const char* source)
        : source_(source), tls_(certs_.make("union")), fake_(make_fake(source, tls_)) {}

    void SetUp() override {
        ASSERT_TRUE(certs_.ok());
        ASSERT_TRUE(fake_);
        api_ = make_api(fake_keys());
        ASSERT_TRUE(api_);
    }

    std::unique_ptr<Api> make_api(const Keys& keys) const {
        const auto* p = mihuotong::service::union_api::find_platform(source_);
        return p != nullptr && p->make ? p->make(keys) : nullptr;
    }

    // The fake's made-up keys, read from its TOML lines.
    Keys fake_keys() const {
        Keys keys;
        std::istringstream lines(fake_->keys_toml());
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find(" = \"");
            if (eq != std::string::npos && line.size() > eq + 5) {
                keys[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
            }
        }
        return keys;
    }

    // The present time and a request id, as the gateway hands them in.
    static Context now(const char* request_id = "req-1") { return at(now_seconds(), request_id); }
    static Context at(std::int64_t t, const char* request_id = "req-1") {
        Context c;
        c.now = t;
        c.request_id = request_id;
        return c;
    }

    Reply send(const Call& call) const { return union_fakes::send(fake_->gateway(), call, tls_.cert_file); }

    // What the Api reads from the fake's answer to a single-id link call made with `keys` at `skew` seconds
    // from now: the error, or nothing when the fake made the link. No answer holds a secret.
    std::optional<Error> convert_error(const Keys& keys, std::int64_t skew = 0) const {
        const auto api = make_api(keys);
        auto c = now();
        c.now += skew;
        const Reply sent = send(api->convert_call("1", true, c));
        for (const std::string& secret : fake_->secrets()) {
            EXPECT_EQ(sent.body.find(secret), std::string::npos);
        }
        std::string link;
        Error error;
        if (api->parse_convert(sent.body, link, error)) {
            return std::nullopt;
        }
        return error;
    }

    // A staged latency holds back every answer, a search's and a link's, at least that long, and the answer
    // still comes.
    void expect_latency_holds_answers() {
        using clock = std::chrono::steady_clock;
        const auto latency = std::chrono::milliseconds(300);
        fake_->set_latency(latency);
        for (int i = 0; i < 2; ++i) {
            const auto start = clock::now();
            EXPECT_EQ(send(api_->search_call({"x", 1, 20}, now())).status, 200);
            EXPECT_GE(clock::now() - start, latency);
        }
        const auto start = clock::now();
        EXPECT_FALSE(convert_error(fake_keys()));
        EXPECT_GE(clock::now() - start, latency);
        fake_->set_latency(std::chrono::milliseconds(0));
    }

    // Each failure the fake can be told to give reads as its kind from a search; the failure is used once, so
    // the next search passes.
    void expect_failures_read_as_their_kinds() {
        for (const auto& k : failure_kinds()) {
            SCOPED_TRACE(static_cast<int>(k.failure));
            fake_->fail_next(k.failure);
            Page page;
            Error error;
            EXPECT_FALSE(api_->parse_search(send(api_->search_call({"x", 1, 20}, now())).body, page, error));
            EXPECT_EQ(error.kind, k.kind);
            EXPECT_TRUE(api_->parse_search(send(api_->search_call({"x", 1, 20}, now())).body, page, error))
                << error.message;
        }
        EXPECT_TRUE(fake_->refusals().empty());
    }

    // The featured list's second page of one: its own list, not the search's, paged as asked.
    void expect_featured_paged() {
        fake_->set_featured({{"f1", "精选", "店 F", 990, 0, "1"}, {"f2", "精选二", "店 F", 880, 80, "2"}});
        const auto call = api_->featured_call(2, 1, now());
        ASSERT_TRUE(call);
        Page page;
        Error error;
        ASSERT_TRUE(api_->parse_featured(send(*call).body, page, error)) << error.message;
        ASSERT_EQ(page.rows.size(), 1u);
        EXPECT_EQ(page.rows[0].goods_id, "f2");
        EXPECT_EQ(page.rows[0].price, "8.00");
    }

    // A search of `q` as the fake answers it: `rows` products, and the keyword read back as it was sent.
    void expect_search(const mihuotong::service::union_api::Query& q, std::size_t rows, Page& page) {
        const auto searched = send(api_->search_call(q, now()));
        ASSERT_EQ(searched.status, 200);
        Error error;
        ASSERT_TRUE(api_->parse_search(searched.body, page, error)) << error.message;
        EXPECT_EQ(fake_->last_keyword(), q.keyword);
        ASSERT_EQ(page.rows.size(), rows);
    }

    // A single-id link call made with keys that break a rule, or at a skewed clock, and the kind it must
    // read as.
    struct KeysRefusal {
        Keys keys;
        std::int64_t skew;
        ErrorKind kind;
    };

    // Each case is refused as its kind and recorded once.
    void expect_convert_refusals(const std::vector<KeysRefusal>& cases) {
        const auto before = fake_->refusals().size();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(i);
            const auto error = convert_error(cases[i].keys, cases[i].skew);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, cases[i].kind);
            EXPECT_EQ(fake_->refusals().size(), before + i + 1);
        }
    }

    // A call that breaks one of the document's rules, the kind it must read as and the reason recorded.
    struct Refusal {
        const char* what;
        Call call;
        ErrorKind kind;
        const char* reason;
    };

    void expect_refusals(const std::vector<Refusal>& cases) {
        for (const auto& k : cases) {
            SCOPED_TRACE(k.what);
            expect_refused(k.call, k.kind, k.reason);
        }
    }

    // A call that breaks one of the document's rules: refused in the way the Api reads as `kind`, and
    // recorded with `reason`.
    void expect_refused(const Call& call, ErrorKind kind, const std::string& reason) {
        const auto before = fake_->refusals().size();
        std::string link;
        Error error;
        EXPECT_FALSE(api_->parse_convert(send(call).body, link, error));
        EXPECT_EQ(error.kind, kind);
        const auto refusals = fake_->refusals();
        ASSERT_EQ(refusals.size(), before + 1);
        EXPECT_EQ(refusals.back(), reason);
    }

    const char* source_;
    test_support::Certificates certs_;
    test_support::TlsFiles tls_;
    std::unique_ptr<UnionFake> fake_;
    std::unique_ptr<Api> api_;
};

}  // namespace union_fakes
