#include "utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace getdata::utf8 {

namespace {

// Kept apart from decode() so that the loops below can have it inline: answers are full of Chinese text.
inline Decoded decode_at(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80)
        return {b0, 1, true};
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;  // overlong
        if (b0 == 0xED)
            hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;  // overlong
        if (b0 == 0xF4)
            hi = 0x8F;  // past U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size())
            return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return {0xFFFD, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

// Length of the run of ASCII bytes from s[i] on, eight at a time: most of an answer is ASCII.
std::size_t ascii_run(std::string_view s, std::size_t i) {
    const std::size_t start = i;
    std::uint64_t chunk = 0;
    while (i + 8 <= s.size() && (std::memcpy(&chunk, s.data() + i, 8), (chunk & 0x8080808080808080ull) == 0))
        i += 8;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i - start;
}

}  // namespace

Decoded decode(std::string_view s, std::size_t pos) {
    return decode_at(s, pos);
}

bool valid(std::string_view s) {
    for (std::size_t i = ascii_run(s, 0); i < s.size(); i += ascii_run(s, i)) {
        const Decoded d = decode_at(s, i);
        if (!d.valid)
            return false;
        i += d.size;
    }
    return true;
}

std::string replace_invalid(std::string_view s) {
    std::string out;
    std::size_t copied = 0;  // s before this index is in `out` already
    for (std::size_t i = ascii_run(s, 0); i < s.size(); i += ascii_run(s, i)) {
        const Decoded d = decode_at(s, i);
        if (!d.valid) {
            if (out.empty())
                out.reserve(s.size() + 16);
            out.append(s.substr(copied, i - copied));
            out.append(replacement);
            copied = i + d.size;
        }
        i += d.size;
    }
    if (copied == 0)
        return std::string(s);
    out.append(s.substr(copied));
    return out;
}

namespace {

// The escape of a control character other than those in `kept`; empty for any other character.
std::string control_escape(char32_t cp, std::string_view kept) {
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    if (!control || (cp < 0x80 && kept.find(static_cast<char>(cp)) != std::string_view::npos))
        return {};
    char text[8];
    std::snprintf(text, sizeof text, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
    return text;
}

}  // namespace

std::string escape_controls(std::string_view s, std::string_view kept) {
    const std::string valid = replace_invalid(s);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const Decoded d = decode_at(valid, pos);
        const std::string escape = control_escape(d.cp, kept);
        if (escape.empty())
            out.append(valid, pos, d.size);
        else
            out += escape;
        pos += d.size;
    }
    return out;
}

}  // namespace getdata::utf8
