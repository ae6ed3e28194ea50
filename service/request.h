// Reading protocol requests: small flat JSON objects from an untrusted client.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace mihuotong::service {

// A member of a request object. Numbers keep their exact digits, so a goods id beyond 2^63 survives.
struct JsonScalar {
    enum class Kind { null, boolean, number, string, composite };
    Kind kind = Kind::null;
    std::string text;  // the digits of a number, the value of a string, "true"/"false"
};

using RequestMembers = std::map<std::string, JsonScalar>;

// Parses a request body that must be one JSON object. Members whose values are arrays or objects are kept as
// `composite` without their content. Fails with a message (and no crash, however deep or malformed the text
// is) for anything else, for nesting deeper than `max_depth`, for invalid UTF-8, for a string or member name
// holding a NUL (\u0000), and for a string `keyword` of more than max_keyword_terms terms.
bool parse_request(const std::string& body, int max_depth, RequestMembers& out, std::string& error);

// A whole number from a member given as a JSON integer or as text of digits; nothing for other values. Values
// beyond the int range saturate, so a huge page number stays huge instead of wrapping.
std::optional<std::int64_t> member_integer(const JsonScalar& v);

}  // namespace mihuotong::service
