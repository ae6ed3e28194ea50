// Amounts of money as the platforms write them (yuan as text or as a JSON number, fen as an integer), held
// exactly: a price never passes through a double on its way to the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mihuotong::service::union_api {

// An amount in ten-thousandths of a yuan: every price and coupon a platform writes fits, and sums and
// differences stay exact.
class Money {
  public:
    static constexpr std::int64_t per_yuan = 10'000;

    // "1999.00", "19.9", "-3", "1e2" is not money: digits with at most four after the point, an optional
    // minus sign, nothing else (white space around is allowed). Nothing for anything else or an amount
    // beyond a trillion yuan.
    static std::optional<Money> from_yuan_text(std::string_view text);
    // An integer count of fen (分), as Pinduoduo and Douyin write prices.
    static std::optional<Money> from_fen(std::int64_t fen);
    static std::optional<Money> from_fen_text(std::string_view digits);

    Money() = default;
    std::int64_t units() const { return units_; }

    // The exact decimal text, with two digits after the point and more only where they are not zero:
    // 19.99, 20.00, 0.50, 3.1415.
    std::string text() const;

    friend Money operator-(Money a, Money b) { return Money(a.units_ - b.units_); }
    friend Money operator+(Money a, Money b) { return Money(a.units_ + b.units_); }
    friend bool operator<(Money a, Money b) { return a.units_ < b.units_; }
    friend bool operator==(Money a, Money b) { return a.units_ == b.units_; }

  private:
    explicit Money(std::int64_t units) : units_(units) {}
    std::int64_t units_ = 0;
};

// The price after a coupon: never below zero, and never above the price (a coupon worth more than the goods
// leaves them free; a negative coupon is no coupon).
Money after_coupon(Money price, std::optional<Money> coupon);

}  // namespace mihuotong::service::union_api
