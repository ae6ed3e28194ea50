/*
 * Builds the fields of a product row, each tagged with its kind, and turns them back into plain
 * text. Numbers that arrive as literals go through one shared routine that keeps the text and
 * works out the double, the range flag and the 64-bit value beside it. Readers fetch a field by
 * column and switch on its kind.
 */
#include "product_row.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "json.h"

namespace getdata {

Field Field::text(std::string s) {
    return Field(Kind::Text, std::move(s));
}

Field Field::real(double d) {
    Field f(Kind::Real, {});
    f.real_ = d;
    f.in_double_range_ = true;
    return f;
}

Field Field::whole(std::string digits) {
    return numeric(Kind::Whole, std::move(digits));
}

Field Field::number(std::string literal) {
    return numeric(Kind::Number, std::move(literal));
}

Field Field::boolean(bool b) {
    return Field(Kind::Bool, b ? "true" : "false");
}

Field Field::json(std::string compact) {
    return Field(Kind::Json, std::move(compact));
}

// The values are worked out once here, where the number arrives, so that whoever shows it only picks one.
Field Field::numeric(Kind k, std::string literal) {
    Field f(k, std::move(literal));
    const std::string& s = f.str_;
    f.real_ = json::to_double(s).value_or(0.0);
    // The digits before the exponent decide whether the number is zero; without an exponent both
    // searches can give npos, which also counts as zero. "0.0e5" is zero and stays in range, while
    // "1e-400" has a 1 before the e, so its double of 0.0 marks it out of range.
    const std::size_t exponent = s.find_first_of("eE");
    const bool zero = s.find_first_of("123456789") >= exponent;
    f.in_double_range_ = std::isfinite(f.real_) && (f.real_ != 0.0 || zero);
    if (k == Kind::Whole) {
        long long n = 0;
        // A number too long for 64 bits gives an error code here and leaves int64_ empty; its
        // digits remain in str_.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc() && end == s.data() + s.size())
            f.int64_ = n;
    }
    return f;
}

const Field& field_at(const ProductRow& row, int column) {
    // One shared object, so the reference returned for a missing column stays valid after the
    // call.
    static const Field absent;
    return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)]
                                                                : absent;
}

std::string decimal_text(double d) {
    // Fixed notation still gives the shortest digits that round-trip; a double's longest such text (the
    // smallest subnormal) has some 330 characters.
    char buf[400];
    // to_chars writes no terminating NUL, so the string is built from the end pointer it returns.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string field_text(const Field& f) {
    switch (f.kind()) {
        case Field::Kind::Absent:
            return {};
        case Field::Kind::Real:
            return decimal_text(f.real());
        case Field::Kind::Text:
        case Field::Kind::Whole:
        case Field::Kind::Number:
        case Field::Kind::Bool:
        case Field::Kind::Json:
            return f.str();
    }
    return {};
}

}  // namespace getdata
