#include "json_stand_ins.h"

#include <algorithm>
#include <cstring>

#include "json.h"

namespace getdata::json {

namespace {

bool hex4(std::string_view s, std::size_t i, unsigned* out) {
    if (i + 4 > s.size())
        return false;
    unsigned v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const char c = s[k];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
    }
    *out = v;
    return true;
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Index of the first '"' or '\\' from i on, or s.size(): memchr keeps long strings cheap.
std::size_t next_quote_or_escape(std::string_view s, std::size_t i) {
    const char* begin = s.data() + i;
    const std::size_t n = s.size() - i;
    const void* quote = std::memchr(begin, '"', n);
    const std::size_t until_quote =
        quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - begin) : n;
    const void* escape = std::memchr(begin, '\\', until_quote);
    const std::size_t until =
        escape ? static_cast<std::size_t>(static_cast<const char*>(escape) - begin) : until_quote;
    return i + until;
}

// Copies the string starting at the quote s[i]; returns the index after it.
std::size_t copy_string(std::string_view s, std::size_t i, std::string& out) {
    out += s[i++];
    while (i < s.size()) {
        // Plain text up to the next quote or escape goes over in one piece.
        const std::size_t end = next_quote_or_escape(s, i);
        out.append(s.substr(i, end - i));
        i = end;
        if (i == s.size())
            break;
        if (s[i] == '"') {
            out += '"';
            return i + 1;
        }
        unsigned cp = 0;
        if (i + 1 < s.size() && s[i + 1] == 'u' && hex4(s, i + 2, &cp)) {
            unsigned low = 0;
            const bool high = cp >= 0xD800 && cp <= 0xDBFF;
            const bool pair = high && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' &&
                              hex4(s, i + 8, &low) && low >= 0xDC00 && low <= 0xDFFF;
            if (pair) {
                out.append(s.substr(i, 12));
                i += 12;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                out.append("\\ufffd");
                i += 6;
            } else {
                out.append(s.substr(i, 6));
                i += 6;
            }
            continue;
        }
        // Any other escape, valid or not, goes to the reader as it is.
        out.append(s.substr(i, std::min<std::size_t>(2, s.size() - i)));
        i += 2;
    }
    return i;
}

}  // namespace

Prepared prepare(std::string_view s, std::size_t max_numbers) {
    Prepared p;
    p.text.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"') {
            i = copy_string(s, i, p.text);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i;
            while (j < s.size() && is_number_char(s[j]))
                ++j;
            const std::string_view run = s.substr(i, j - i);
            if (is_number_literal(run)) {
                if (p.numbers.size() >= max_numbers) {
                    p.too_many = true;
                    return p;
                }
                p.numbers.push_back({i, j - i});
                p.text += '0';
            } else {
                p.text.append(run);  // the reader refuses it
            }
            i = j;
        } else {
            p.text += c;
            ++i;
        }
    }
    return p;
}

}  // namespace getdata::json
