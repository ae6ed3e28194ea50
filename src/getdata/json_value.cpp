#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdlib>

#include "json.h"

namespace getdata::json {

const Value* Value::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key)
            return &it->value;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Numbers

bool is_number_literal(std::string_view s) {
    std::size_t i = 0;
    const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (!digit(i))
        return false;
    if (s[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == s.size();
}

namespace {

// strtod in the C locale, whatever locale the program runs in (Qt sets the user's locale).
double c_locale_strtod(const std::string& s) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(s.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> to_double(std::string_view literal) {
    if (!is_number_literal(literal))
        return std::nullopt;
    double d = 0.0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    if (ec == std::errc() && end == literal.data() + literal.size())
        return d;
    // Out of range: strtod rounds to infinity, zero or a subnormal, which is the value a double can hold.
    return c_locale_strtod(std::string(literal));
}

}  // namespace getdata::json
