// UTF-8 as answers bring it and the command line prints it: checked, read one character at a time, and
// repaired. Each maximal ill-formed subpart counts as one bad character (U+FFFD), as Unicode recommends, so
// "\xE6\x89" cut short is one replacement and an encoded surrogate is three.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace getdata::utf8 {

inline constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
    char32_t cp;       // U+FFFD when !valid
    std::size_t size;  // bytes taken: the character, or the maximal ill-formed subpart (at least 1)
    bool valid;
};

// The character that starts at s[pos]; pos < s.size().
Decoded decode(std::string_view s, std::size_t pos);

bool valid(std::string_view s);

// Each maximal ill-formed subpart replaced by U+FFFD; the text itself when it is valid.
std::string replace_invalid(std::string_view s);

// The text as valid UTF-8 (replace_invalid) with every control character (C0, DEL or C1) but those in `kept`
// shown as its escape: "\x1b" for C0 and DEL, "\u009b" for C1. What a peer sends is printed through this, so
// that it cannot drive the terminal (ESC and BEL sequences) or cut a line.
std::string escape_controls(std::string_view s, std::string_view kept = {});

}  // namespace getdata::utf8
