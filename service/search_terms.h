// How a search keyword meets the catalogue: its terms, and how each is compared with goods and shop names
// (literally, ASCII letters without regard to case, as the trigram index compares them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mihuotong::service {

// A keyword of more terms than this is refused when the request is read: each one costs the search another
// pass.
inline constexpr std::size_t max_keyword_terms = 8;

// Splits a keyword at white space (ASCII and the ideographic space U+3000) into at most `max_terms` terms.
std::vector<std::string> keyword_terms(const std::string& keyword, std::size_t max_terms);

// ASCII letters in lower case, every other byte as it is.
std::string fold_ascii(std::string s);

// The term as one FTS5 phrase of literal text.
std::string fts_phrase(const std::string& term);

// True when the trigram index can answer every term: it cannot answer terms shorter than three characters,
// which are then searched for in the names themselves.
bool trigram_indexable(const std::vector<std::string>& terms);

}  // namespace mihuotong::service
