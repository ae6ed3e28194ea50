/*
 * Turns JSON values from the service's answers into typed fields and plain text. One path keeps
 * the kind and digits that came; another reduces a price to a double, reading price text only
 * after rewriting it into a strict number literal. Sales tips take a third path to text, where a
 * number that is not an integer is parsed to a double and laid out again from its shortest digits.
 * Nothing is kept between calls.
 */
#include "fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace getdata {

Field field_as_received(const json::Value* v) {
    if (!v)
        return Field();
    switch (v->kind) {
        case json::Kind::Null:
            return Field();
        case json::Kind::String:
            return Field::text(v->text);
        // The digits are handed on as text, so an integer beyond 64 bits loses nothing here.
        case json::Kind::Integer:
            return Field::whole(v->text);
        case json::Kind::Number:
            return Field::number(v->text);
        case json::Kind::True:
        case json::Kind::False:
            return Field::boolean(v->kind == json::Kind::True);
        case json::Kind::Array:
        case json::Kind::Object:
            break;
    }
    return Field::json(json::write(*v));
}

namespace {

// A fixed ASCII list: it does not depend on the locale and is well defined for the negative char
// values that UTF-8 bytes can give, unlike std::isspace.
bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && ascii_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Appends the run of digits at s[*i] to `out`; returns how many there were.
std::size_t take_digits(std::string_view s, std::size_t* i, std::string& out) {
    const std::size_t start = *i;
    while (*i < s.size() && ascii_digit(s[*i]))
        out += s[(*i)++];
    return *i - start;
}

}  // namespace

// Scans once from left to right, copying the accepted parts into `literal`: " +007.50e2 " is
// trimmed, becomes "7.50e2" and gives 750. Anything left over at the end, as in "12 x", refuses
// the whole text.
std::optional<double> decimal_text_value(std::string_view text) {
    const std::string_view s = trim(text);
    // Rewritten into JSON's number grammar (no plus sign, no leading zeros, digits on both sides of the
    // point), which has one exact reading.
    std::string literal;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            literal += '-';
        ++i;
    }
    std::string int_part;
    const std::size_t int_digits = take_digits(s, &i, int_part);
    // "007" gives "7"; "000" and an empty integer part, as in ".5", both give "0".
    const std::size_t first_nonzero = int_part.find_first_not_of('0');
    literal += first_nonzero == std::string::npos ? "0" : int_part.substr(first_nonzero);
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::string frac;
        frac_digits = take_digits(s, &i, frac);
        literal += '.';
        literal += frac.empty() ? "0" : frac;
    }
    // Digits on one side of the point are enough ("5." or ".5"). A bare sign, a lone point or
    // blank text is refused here, although `literal` already holds a "0" by now.
    if (int_digits == 0 && frac_digits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        literal += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            literal += s[i++];
        std::string exp;
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (take_digits(s, &i, exp) == 0)
            return std::nullopt;
        literal += exp;
    }
    if (i != s.size())
        return std::nullopt;
    return json::to_double(literal);
}

Field field_to_double(const json::Value* v) {
    std::optional<double> d;
    if (v && v->is_numeric())
        d = json::to_double(v->text);
    else if (v && v->is_string())
        d = decimal_text_value(v->text);
    return d ? Field::real(*d) : Field();
}

std::string shortest_double_text(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    if (d == 0.0)
        return std::signbit(d) ? "-0.0" : "0.0";

    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // which fit easily in the buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // like -1.2345e+100
    std::string out = d < 0 ? "-" : "";
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (ascii_digit(c))
            digits += c;
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so the plus of "e+03" is skipped; otherwise
    // nothing would be parsed and the exponent would stay 0.
    std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    exponent);
    // For 1234.5 the text is 1.2345e+03: digits "12345", exponent 3, point 4, so the point goes
    // after the fourth digit.
    const int point = exponent + 1;  // digits are 0.DIGITS times ten to `point`
    const int n = static_cast<int>(digits.size());

    // The lower bound lets in 0.0001 (exponent -4, point -3, three zeros before the digit). The
    // upper one lets in 1e15 (point 16) and leaves 1e16 (point 17) to the exponent form.
    if (point > -4 && point <= 16) {
        if (point <= 0)
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        else if (point >= n)
            out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
        else
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        return out;
    }
    out += digits[0];
    if (n > 1)
        out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    // The sign is already written, so the magnitude alone is padded: 5 becomes "05", while 16 and
    // 100 stay as they are.
    const std::string mag = std::to_string(std::abs(exponent));
    if (mag.size() < 2)
        out += '0';
    out += mag;
    return out;
}

std::string sales_tip_text(const json::Value* v) {
    if (!v || v->is_null())
        return "None";
    switch (v->kind) {
        case json::Kind::String:
            return v->text;
        case json::Kind::Integer:
            return v->text == "-0" ? "0" : v->text;  // minus zero is no negative number
        case json::Kind::Number: {
            const std::optional<double> d = json::to_double(v->text);
            // Text that gives no double is passed on with the digits that came.
            return d ? shortest_double_text(*d) : v->text;
        }
        default:
            return json::write(*v);
    }
}

}  // namespace getdata
