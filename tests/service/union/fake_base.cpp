#include "fake_base.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "signing.h"

namespace union_fakes {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percent_decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::unordered_map<std::string, std::size_t> places(const std::vector<FakeProduct>& products) {
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < products.size(); ++i) {
        at.emplace(products[i].id, i);
    }
    return at;
}

}  // namespace

Pairs decode_form(const std::string& text) {
    Pairs out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('&', at), text.size());
        const std::string part = text.substr(at, end - at);
        const std::size_t eq = part.find('=');
        if (!part.empty()) {
            out.emplace_back(percent_decoded(part.substr(0, eq)),
                             eq == std::string::npos ? "" : percent_decoded(part.substr(eq + 1)));
        }
        at = end + 1;
    }
    return out;
}

std::optional<std::string> param(const Pairs& pairs, const std::string& name) {
    for (const auto& [n, v] : pairs) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

Fields form_fields(const std::string& text) {
    Fields fields;
    for (auto& [name, value] : decode_form(text)) {
        fields[name] = std::move(value);
    }
    return fields;
}

Fields query_fields(const test_support::RecordedRequest& r) {
    const std::size_t q = r.target.find('?');
    return q == std::string::npos ? Fields{} : form_fields(r.target.substr(q + 1));
}

Fields request_fields(const test_support::RecordedRequest& r) {
    Fields fields = query_fields(r);
    for (auto& [name, value] : form_fields(r.body)) {
        fields[name] = value;
    }
    return fields;
}

std::string field(const Fields& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? "" : it->second;
}

std::string signed_pairs(const Fields& fields) {
    std::string pairs;
    for (const auto& [name, value] : fields) {
        if (name != "sign" && !value.empty()) {
            pairs += name + value;
        }
    }
    return pairs;
}

std::optional<std::int64_t> beijing_seconds(const std::string& text) {
    std::tm tm{};
    char rest = 0;
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon,
                                         &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &rest) != 6) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&tm)) - 8 * 3600;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string md5_wrapped(const std::string& secret, const std::string& text) {
    namespace ua = mihuotong::service::union_api;
    return ua::upper(ua::md5_hex(secret + text + secret));
}

std::string yuan_text(std::int64_t fen) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(fen / 100),
                  static_cast<long long>(fen % 100));
    return buf;
}

void FakeBase::serve(const std::string& path, test_support::FakeService::Handler handler) {
    service_.on(path, std::move(handler));
}

void FakeBase::set_products(std::vector<FakeProduct> products) {
    auto at = places(products);
    std::lock_guard<std::mutex> lock(mutex_);
    products_ = std::move(products);
    product_at_ = std::move(at);
}

void FakeBase::set_featured(std::vector<FakeProduct> products) {
    auto at = places(products);
    std::lock_guard<std::mutex> lock(mutex_);
    featured_ = std::move(products);
    featured_at_ = std::move(at);
}

void FakeBase::fail_next(Failure f) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = f;
}

void FakeBase::set_latency(std::chrono::milliseconds latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    latency_ = latency;
}

void FakeBase::set_recording(bool on) {
    service_.set_recording(on);
}

std::size_t FakeBase::calls(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = calls_.find(method);
    return it == calls_.end() ? 0 : it->second;
}

std::size_t FakeBase::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_calls_;
}

std::string FakeBase::last_keyword() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyword_;
}

std::vector<std::string> FakeBase::refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refusals_;
}

Fields FakeBase::posted_call(const test_support::RecordedRequest& r) {
    Fields f = request_fields(r);
    count(field(f, "method"));
    if (r.method != "POST") {
        refuse("不是 POST");
    }
    return f;
}

void FakeBase::count(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[method];
    ++all_calls_;
}

void FakeBase::refuse(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_.push_back(why);
}

void FakeBase::set_keyword(const std::string& keyword) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyword_ = keyword;
}

std::optional<Failure> FakeBase::take_failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto f = failure_;
    failure_.reset();
    return f;
}

std::vector<FakeProduct> FakeBase::listed(bool featured, std::size_t offset, std::size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& all = featured && featured_ ? *featured_ : products_;
    if (offset >= all.size()) {
        return {};
    }
    return {all.begin() + static_cast<std::ptrdiff_t>(offset),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), offset + count))};
}

std::size_t FakeBase::listed_count(bool featured) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (featured && featured_ ? *featured_ : products_).size();
}

std::vector<FakeProduct> FakeBase::page(bool featured, std::int64_t page, std::int64_t page_size) const {
    if (page < 1 || page_size < 1) {
        return {};
    }
    return listed(featured, static_cast<std::size_t>((page - 1) * page_size),
                  static_cast<std::size_t>(page_size));
}

std::optional<FakeProduct> FakeBase::product(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = product_at_.find(id); it != product_at_.end()) {
        return products_[it->second];
    }
    if (const auto it = featured_at_.find(id); featured_ && it != featured_at_.end()) {
        return (*featured_)[it->second];
    }
    return std::nullopt;
}

test_support::Answer FakeBase::answer(int status, std::string body, std::string content_type) const {
    test_support::Answer a{status, std::move(body), std::move(content_type)};
    std::lock_guard<std::mutex> lock(mutex_);
    a.delay = latency_;
    return a;
}

test_support::Answer FakeBase::bad_gateway() const {
    return answer(502, "<html><head><title>502 Bad Gateway</title></head><body>502 Bad Gateway</body></html>",
                  "text/html");
}

}  // namespace union_fakes
