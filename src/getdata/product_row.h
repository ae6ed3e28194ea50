// The product row: one product as one table row, shared by the client, the window and the command-line front.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace getdata {

// One field of a product row. A field taken from the service may be absent. Text and converted prices have
// kinds of their own; any other value the service sent (a number, true, an array...) is kept as its compact
// JSON text, so a goods id of 30 digits goes back to the service with exactly those digits.
class Field {
  public:
    enum class Kind { Absent, Text, Real, Json };

    Field() = default;
    static Field text(std::string s) { return Field(Kind::Text, std::move(s), 0.0); }
    static Field real(double d) { return Field(Kind::Real, {}, d); }
    static Field json(std::string compact) { return Field(Kind::Json, std::move(compact), 0.0); }

    Kind kind() const { return kind_; }
    bool absent() const { return kind_ == Kind::Absent; }
    // The text of a Text field, or the JSON text of a Json field.
    const std::string& str() const { return str_; }
    double real() const { return real_; }

    friend bool operator==(const Field& a, const Field& b) {
        return a.kind_ == b.kind_ && a.str_ == b.str_ && (a.kind_ != Kind::Real || a.real_ == b.real_);
    }
    friend bool operator!=(const Field& a, const Field& b) { return !(a == b); }

  private:
    Field(Kind k, std::string s, double d) : kind_(k), str_(std::move(s)), real_(d) {}
    Kind kind_ = Kind::Absent;
    std::string str_;
    double real_ = 0.0;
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

using ProductRow = std::vector<Field>;
using ProductList = std::vector<ProductRow>;

}  // namespace getdata
