// Turning product rows into text for the command line: JSON, CSV and an aligned table. Pure functions, so
// the output can be checked without a service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "getdata/product_row.h"

namespace cli {

// JSON member names of a row, in field order.
extern const char* const json_keys[getdata::column_count];
// Column headings of the table, in field order, as the window shows them.
extern const char* const table_headings[getdata::column_count];

// Columns that a terminal gives the UTF-8 text, by glibc's character widths: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks and zero-width characters, 1 otherwise. Each invalid sequence
// counts as the one U+FFFD that replaces it.
int display_width(std::string_view text);

// The text cut so that it takes at most max_width columns; a cut text ends in "…" (counted in the width).
std::string truncate_to_width(std::string_view text, int max_width);

// The shortest decimal text that reads back as the same double ("12.5", "30", "1e+16"); "inf" and "nan" as
// is.
std::string real_text(double d);

// The plain text of a field: empty when absent, a number with the digits that came, true or false, other JSON
// as its JSON text.
std::string field_text(const getdata::Field& f);

// One JSON array of objects, keys in json_keys order, an absent field as null; ends with a newline.
std::string format_json(const getdata::ProductList& rows);

// RFC 4180: a header row of json_keys, CRLF after every record, a field quoted when it holds a comma, a
// quote, CR or LF, quotes inside doubled.
std::string format_csv(const getdata::ProductList& rows);

// A heading line, a rule and one line per row; columns padded to a common display width, two spaces apart,
// each cell cut to max_cell_width columns. Control characters in a cell show as spaces.
std::string format_table(const getdata::ProductList& rows, int max_cell_width);

}  // namespace cli
