#include "search_terms.h"

#include <algorithm>

namespace mihuotong::service {

namespace {

constexpr std::size_t trigram = 3;

std::size_t utf8_length(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

}  // namespace

std::vector<std::string> keyword_terms(const std::string& keyword, std::size_t limit) {
    std::vector<std::string> terms;
    std::string current;
    auto flush = [&] {
        if (!current.empty() && terms.size() < limit) {
            terms.push_back(current);
        }
        current.clear();
    };
    static const std::string ideographic_space = "\xe3\x80\x80";
    for (std::size_t i = 0; i < keyword.size();) {
        const char c = keyword[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            flush();
            ++i;
        } else if (keyword.compare(i, ideographic_space.size(), ideographic_space) == 0) {
            flush();
            i += ideographic_space.size();
        } else {
            current += c;
            ++i;
        }
    }
    flush();
    return terms;
}

std::string fold_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// A FTS5 string in double quotes is one phrase of literal text: operators, column filters and quotes inside
// it lose their meaning once quotes are doubled.
std::string fts_phrase(const std::string& term) {
    std::string out = "\"";
    for (char c : term) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

bool trigram_indexable(const std::vector<std::string>& terms) {
    return std::all_of(terms.begin(), terms.end(),
                       [](const std::string& t) { return utf8_length(t) >= trigram; });
}

}  // namespace mihuotong::service
