// The stand-in pass before a second reading, for the few texts that the reader refuses as they are: every
// number replaced by 0, its literal noted in order, so that numbers of any length or exponent come through
// exactly; escaped lone surrogates replaced by an escaped U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace getdata::json {

struct Span {
    std::size_t offset;
    std::size_t length;
};

struct Prepared {
    std::string text;
    std::vector<Span> numbers;
    bool too_many = false;
};

// The stand-in text of `s`; too_many, and the text unfinished, past `max_numbers` numbers.
Prepared prepare(std::string_view s, std::size_t max_numbers);

}  // namespace getdata::json
