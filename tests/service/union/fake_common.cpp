#include "fake_common.h"

#include <algorithm>

namespace union_fakes {

namespace {

int hex_digit(char c) {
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

std::string decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<FakeProduct> slice(const std::vector<FakeProduct>& all, std::size_t offset, std::size_t count) {
    if (offset >= all.size()) {
        return {};
    }
    return {all.begin() + static_cast<std::ptrdiff_t>(offset),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), offset + count))};
}

}  // namespace

Pairs decode_form(const std::string& text) {
    Pairs out;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        const std::size_t end = std::min(text.find('&', at), text.size());
        const std::string part = text.substr(at, end - at);
        const std::size_t eq = part.find('=');
        if (!part.empty()) {
            out.emplace_back(decoded(part.substr(0, eq)),
                             eq == std::string::npos ? "" : decoded(part.substr(eq + 1)));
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

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

FakeBase::FakeBase(const test_support::TlsFiles& tls) : service_(tls) {}

void FakeBase::set_products(std::vector<FakeProduct> products) {
    std::lock_guard<std::mutex> lock(mutex_);
    products_ = std::move(products);
}

void FakeBase::set_featured(std::vector<FakeProduct> products) {
    std::lock_guard<std::mutex> lock(mutex_);
    featured_ = std::move(products);
}

void FakeBase::fail_next(Failure f) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = f;
}

void FakeBase::set_latency(std::chrono::milliseconds latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    latency_ = latency;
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

std::optional<Failure> FakeBase::take_call(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[method];
    ++all_calls_;
    return std::exchange(failure_, std::nullopt);
}

void FakeBase::refuse(std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_.push_back(std::move(reason));
}

void FakeBase::record_keyword(std::string keyword) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyword_ = std::move(keyword);
}

std::vector<FakeProduct> FakeBase::searched(std::size_t offset, std::size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slice(products_, offset, count);
}

std::vector<FakeProduct> FakeBase::featured(std::size_t offset, std::size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slice(featured_ ? *featured_ : products_, offset, count);
}

std::optional<FakeProduct> FakeBase::product(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto* list : {&products_, featured_ ? &*featured_ : &products_}) {
        for (const auto& p : *list) {
            if (p.id == id) {
                return p;
            }
        }
    }
    return std::nullopt;
}

test_support::Answer FakeBase::answer(int status, std::string body, const char* type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    test_support::Answer a{status, std::move(body), type};
    a.delay = latency_;
    return a;
}

test_support::Answer FakeBase::broken() const {
    return answer(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
}

}  // namespace union_fakes
