// Small pieces of the option checks' reasons.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace cli {

// A value as a reason shows it: “value”.
inline std::string quoted(std::string_view s) {
    return "“" + std::string(s) + "”";
}

inline bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace cli
