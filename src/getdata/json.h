// JSON as the affiliate service speaks it. Numbers are kept as the text that came, so a goods id of any
// length goes back with exactly its digits, and objects keep their members in the order received.
#pragma once

#include <mihuotong/config.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace getdata::json {

enum class Kind : unsigned char { Null, False, True, Integer, Number, String, Array, Object };

struct Member;

class Value {
  public:
    Value() = default;
    explicit Value(Kind k) : kind(k) {}
    static Value string(std::string s);
    // `literal` must be a JSON number; integers are those without fraction or exponent.
    static Value number(std::string literal);

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
    bool is_numeric() const { return kind == Kind::Integer || kind == Kind::Number; }

    // The member of that name; with repeated names the last one counts, as most readers do.
    const Value* find(std::string_view key) const;

    Kind kind = Kind::Null;
    std::string text;             // String: its text (UTF-8); Integer, Number: the literal as received
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object, in the order received
};

struct Member {
    std::string key;
    Value value;
};

// The bounds of one parse; the defaults are the program's.
struct Limits {
    std::size_t max_bytes = mihuotong::config::json_max_bytes;
    int max_depth = mihuotong::config::json_max_depth;
    std::size_t max_values = mihuotong::config::json_max_values;
};

struct ParseResult {
    std::optional<Value> value;  // empty when the text is refused
    std::string error;           // why, for people, when refused
};

// Parses a whole document. Invalid UTF-8 becomes U+FFFD (one per maximal invalid sequence) and an escaped
// lone surrogate becomes U+FFFD, so one bad character does not cost the answer. Refused: anything that is not
// exactly one JSON value with only white space around it (a leading UTF-8 byte order mark is skipped), a
// text longer than limits.max_bytes, nesting deeper than limits.max_depth, more than limits.max_values
// values.
ParseResult parse(std::string_view text, const Limits& limits = {});

// Compact JSON text; numbers are written with their literal text, strings as UTF-8.
std::string write(const Value& v);

// The double that a JSON number literal denotes, rounded to nearest (overflow gives infinity, underflow zero
// or a subnormal); empty when `literal` is not a number in JSON's grammar.
std::optional<double> to_double(std::string_view literal);

// True when `s` matches JSON's number grammar exactly.
bool is_number_literal(std::string_view s);

}  // namespace getdata::json
