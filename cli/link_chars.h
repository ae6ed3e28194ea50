// The characters of links in text, and what one address names (cli/product_links.cpp): shared by the finder
// of a message's links and the reader of a single address.
#pragma once

#include <cstring>
#include <optional>
#include <string_view>

#include "message_links.h"

namespace cli::links {

inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_alnum(char c) {
    return is_alpha(c) || is_digit(c);
}
inline bool in_host(char c) {
    return is_alnum(c) || c == '.' || c == '-';
}
// What an address may hold (RFC 3986's characters and "%"): printable ASCII but for white space and these.
inline bool in_address(char c) {
    return c > 0x20 && c < 0x7F && std::strchr("\"<>\\^`{|}", c) == nullptr;
}

// What a link on one of the platforms' hosts is; nothing for any other host or scheme.
std::optional<Found> identify(std::string_view link);

}  // namespace cli::links
