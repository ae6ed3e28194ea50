// What the loopback fakes of the platforms' APIs share: reading form and query text, Beijing time, and the
// bookkeeping of products, the next failure, latency, calls and refusals. Each platform's fake reads its own
// document for the rest: the signature, the required parameters and the answers' shapes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/rapidjson.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "union_fake.h"

namespace union_fakes {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Fields = std::map<std::string, std::string>;
// How the fakes write their answers.
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// name=value pairs of an application/x-www-form-urlencoded text or a query, percent-decoded ('+' as a
// space), in the order sent.
Pairs decode_form(const std::string& text);
// The first value of `name`, or nothing.
std::optional<std::string> param(const Pairs& pairs, const std::string& name);
// The same text's fields by name; a later field of the same name replaces an earlier one.
Fields form_fields(const std::string& text);
// The fields of a request's query alone.
Fields query_fields(const test_support::RecordedRequest& r);
// The fields of a request: its query and its form body.
Fields request_fields(const test_support::RecordedRequest& r);
// A field's value, or "" when it is missing.
std::string field(const Fields& fields, const char* name);
// name+value of every field with a value but `sign`, in name order: the text the platforms sign.
std::string signed_pairs(const Fields& fields);
// "yyyy-MM-dd HH:mm:ss" in Beijing time as Unix seconds; nothing for any other text.
std::optional<std::int64_t> beijing_seconds(const std::string& text);
// The Unix time now, for the timestamp windows.
std::int64_t now_seconds();
// upper(hex(MD5(secret + text + secret))): the signature Taobao, JD and Pinduoduo check.
std::string md5_wrapped(const std::string& secret, const std::string& text);
// Fen as yuan with two decimals: 1999 → "19.99".
std::string yuan_text(std::int64_t fen);

// Digits as a JSON number (exactly as they are, however long), anything else as a string.
template <typename Writer>
void number_or_text(Writer& w, const std::string& s) {
    if (!s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos) {
        w.RawValue(s.c_str(), s.size(), rapidjson::kNumberType);
    } else {
        w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    }
}

// The JSON text that `write` writes.
template <typename Write>
std::string json_of(Write&& write) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    write(w);
    return buf.GetString();
}

// {"<name>":{…}} with the members `members` writes: how the TOP-style gateways (Taobao, JD, Pinduoduo) wrap
// every answer and every error.
template <typename Members>
std::string wrapped_object(const std::string& name, Members&& members) {
    return json_of([&](Writer& w) {
        w.StartObject();
        w.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        w.StartObject();
        members(w);
        w.EndObject();
        w.EndObject();
    });
}

class FakeBase : public UnionFake {
  public:
    explicit FakeBase(const test_support::TlsFiles& tls) : service_(tls) {}

    void set_products(std::vector<FakeProduct> products) override;
    void set_featured(std::vector<FakeProduct> products) override;
    void fail_next(Failure f) override;
    void set_latency(std::chrono::milliseconds latency) override;
    void set_recording(bool on) override;
    std::size_t calls(const std::string& method) const override;
    std::size_t calls() const override;
    std::string last_keyword() const override;
    std::vector<std::string> refusals() const override;

  protected:
    std::string base_url() const { return service_.base_url(); }
    void serve(const std::string& path, test_support::FakeService::Handler handler);
    // Each fake's destructor stops serving first: a handler still running would call into a fake half gone.
    void stop() { service_.stop(); }

    void count(const std::string& method);
    // A call to a gateway that takes a form POST: its fields (the query's and the form's), the method they
    // name counted, and a refusal recorded when it came as anything but a POST.
    Fields posted_call(const test_support::RecordedRequest& r);
    void refuse(const std::string& why);
    void set_keyword(const std::string& keyword);
    // The failure queued for the next call, if any (then used up).
    std::optional<Failure> take_failure();
    // products[offset, offset + count) of the search's or the featured list's products.
    std::vector<FakeProduct> listed(bool featured, std::size_t offset, std::size_t count) const;
    // How many products the search's or the featured list has.
    std::size_t listed_count(bool featured) const;
    // The page'th page of page_size products of either list; nothing for a page or size below 1.
    std::vector<FakeProduct> page(bool featured, std::int64_t page, std::int64_t page_size) const;
    // The listed product with this id, from either list.
    std::optional<FakeProduct> product(const std::string& id) const;
    // An answer delayed by the latency set.
    test_support::Answer answer(int status, std::string body,
                                std::string content_type = "application/json") const;
    // An HTML 502 page, as a proxy in front of a gateway answers: a body that is not JSON.
    test_support::Answer bad_gateway() const;

  private:
    test_support::FakeService service_;
    mutable std::mutex mutex_;
    std::vector<FakeProduct> products_;
    std::optional<std::vector<FakeProduct>> featured_;
    // Each id's first place in products_ and in featured_: a link call looks its products up by id, and a
    // benchmark lists tens of thousands.
    std::unordered_map<std::string, std::size_t> product_at_;
    std::unordered_map<std::string, std::size_t> featured_at_;
    std::optional<Failure> failure_;
    std::chrono::milliseconds latency_{0};
    std::map<std::string, std::size_t> calls_;
    std::size_t all_calls_ = 0;
    std::string keyword_;
    std::vector<std::string> refusals_;
};

}  // namespace union_fakes
