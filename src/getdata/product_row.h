// The product row: one product as one table row, shared by the client, the window and the command-line front.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace getdata {

// One field of a product row. A field taken from the service may be absent; otherwise it keeps the kind the
// service gave it: text, a whole number with exactly the digits that came (a 30-digit number is no rounded
// double), another number as its literal, true or false, or any other JSON (an array, an object) as its
// compact text. Prices that the client converts are plain doubles.
class Field {
  public:
    enum class Kind { Absent, Text, Real, Whole, Number, Bool, Json };

    Field() = default;
    static Field text(std::string s);
    static Field real(double d);
    // `digits`: a JSON integer as received (an optional minus sign and digits).
    static Field whole(std::string digits);
    // `literal`: a JSON number with a fraction or an exponent, as received.
    static Field number(std::string literal);
    static Field boolean(bool b);
    static Field json(std::string compact);

    Kind kind() const { return kind_; }
    bool absent() const { return kind_ == Kind::Absent; }
    // Text: the text. Whole, Number: the number as received. Bool: "true" or "false". Json: its JSON text.
    const std::string& str() const { return str_; }
    // Real: the value. Whole, Number: the nearest double (infinite, or zero, beyond a double's range).
    double real() const { return real_; }
    // Whole, Number: false when the number lies beyond a double's range, so that real() is not its value: it
    // overflows, or a number other than zero underflows to zero.
    bool in_double_range() const { return in_double_range_; }
    // Whole: the value when it fits 64 bits.
    std::optional<long long> int64() const { return int64_; }
    bool boolean() const { return kind_ == Kind::Bool && str_ == "true"; }

    friend bool operator==(const Field& a, const Field& b) {
        return a.kind_ == b.kind_ && a.str_ == b.str_ && (a.kind_ != Kind::Real || a.real_ == b.real_);
    }
    friend bool operator!=(const Field& a, const Field& b) { return !(a == b); }

  private:
    Field(Kind k, std::string s) : kind_(k), str_(std::move(s)) {}
    static Field numeric(Kind k, std::string literal);

    Kind kind_ = Kind::Absent;
    std::string str_;
    double real_ = 0.0;
    bool in_double_range_ = false;
    std::optional<long long> int64_;
};

// Column order of the table, which is also the field order of a row.
enum Column : int {
    col_platform = 0,
    col_shop_name = 1,
    col_goods_name = 2,
    col_market_price = 3,
    col_price = 4,
    col_sales_tip = 5,
    col_purchase_link = 6,
    col_thumbnail = 7,
    column_count = 8,
};

// The columns' headings, as the window's table and the command line's table show them.
inline constexpr std::array<std::string_view, column_count> column_headings = {
    "平台", "店铺名称", "商品", "原价", "实际价格", "销售数量", "购买网址", "图片地址",
};

using ProductRow = std::vector<Field>;
using ProductList = std::vector<ProductRow>;

// The field of a column; an absent one when the row is shorter (the placeholder row has no fields at all).
const Field& field_at(const ProductRow& row, int column);

// A price as people read it: the shortest decimal text that reads back as the same double, never with an
// exponent and without trailing zeros ("1300", "1204.5", "0.000025"); "inf", "-inf" and "nan" as such.
std::string decimal_text(double d);

// The plain text of a field: empty when absent, a price as decimal_text, a number with the digits that came,
// true or false, other JSON as its JSON text.
std::string field_text(const Field& f);

}  // namespace getdata
