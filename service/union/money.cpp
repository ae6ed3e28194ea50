#include "money.h"

#include <charconv>

namespace mihuotong::service::union_api {

namespace {

constexpr std::int64_t max_yuan = 1'000'000'000'000;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Money> Money::from_yuan_text(std::string_view text) {
    std::string_view s = trimmed(text);
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) {
        s.remove_prefix(1);
    }
    const std::size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if (whole.empty() || whole.size() > 13 || !all_digits(whole) || fraction.size() > 4 ||
        !all_digits(fraction) || (dot != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    std::int64_t yuan = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), yuan);
    if (yuan > max_yuan) {
        return std::nullopt;
    }
    std::int64_t part = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        part = part * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    const std::int64_t units = yuan * per_yuan + part;
    return Money(negative ? -units : units);
}

std::optional<Money> Money::from_fen(std::int64_t fen) {
    if (fen > max_yuan * 100 || fen < -max_yuan * 100) {
        return std::nullopt;
    }
    return Money(fen * (per_yuan / 100));
}

std::optional<Money> Money::from_fen_text(std::string_view digits) {
    std::string_view s = trimmed(digits);
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) {
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 16 || !all_digits(s)) {
        return std::nullopt;
    }
    std::int64_t fen = 0;
    std::from_chars(s.data(), s.data() + s.size(), fen);
    return from_fen(negative ? -fen : fen);
}

std::string Money::text() const {
    const std::int64_t magnitude = units_ < 0 ? -units_ : units_;
    std::string out = units_ < 0 ? "-" : "";
    out += std::to_string(magnitude / per_yuan);
    std::string fraction = std::to_string(magnitude % per_yuan + per_yuan).substr(1);  // four digits
    while (fraction.size() > 2 && fraction.back() == '0') {
        fraction.pop_back();
    }
    return out + "." + fraction;
}

Money after_coupon(Money price, std::optional<Money> coupon) {
    if (!coupon || *coupon < Money()) {
        return price;
    }
    const Money left = price - *coupon;
    return left < Money() ? Money() : left;
}

}  // namespace mihuotong::service::union_api
