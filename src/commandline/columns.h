// Text measured in terminal columns, for the command lines' help and tables.
#pragma once

#include <string>
#include <string_view>

namespace commandline {

// Columns that a terminal gives the UTF-8 text, by glibc's character widths: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks and zero-width characters, 1 otherwise. Each invalid sequence
// counts as the one U+FFFD that replaces it.
int display_width(std::string_view text);

// The text cut so that it takes at most max_width columns; a cut text ends in "…" (counted in the width).
std::string truncate_to_width(std::string_view text, int max_width);

}  // namespace commandline
