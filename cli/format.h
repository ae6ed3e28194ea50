// Turning product rows into text for the command line: JSON, CSV and an aligned table. Pure functions, so
// the output can be checked without a service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commandline/columns.h"
#include "getdata/product_row.h"

namespace cli {

// JSON member names of a row, in field order.
extern const char* const json_keys[getdata::column_count];

// Tables are measured in terminal columns as the help is.
using commandline::display_width;
using commandline::truncate_to_width;

// The columns of what a command prints: for each, its key in json and csv, its heading in the table, and the
// widest a table cell may be before it is cut (0: never cut, for a link that people copy).
struct Column {
    const char* key;
    const char* heading;
    int max_width;
};
using Columns = std::vector<Column>;

// The product rows' columns, in field order, each cut at max_cell_width.
Columns product_columns(int max_cell_width);

// One JSON array of objects, keys in column order, an absent field as null; ends with a newline.
std::string format_json(const Columns& columns, const std::vector<std::vector<getdata::Field>>& rows);
std::string format_json(const getdata::ProductList& rows);

// RFC 4180: a header row of the keys, CRLF after every record, a field quoted when it holds a comma, a
// quote, CR or LF, quotes inside doubled. Other control characters (NUL, ESC...) show as escapes ("\x1b").
std::string format_csv(const Columns& columns, const std::vector<std::vector<getdata::Field>>& rows);
std::string format_csv(const getdata::ProductList& rows);

// A heading line, a rule and one line per row; columns padded to a common display width, two spaces apart,
// each cell cut to its column's width. Control characters in a cell show as spaces.
std::string format_table(const Columns& columns, const std::vector<std::vector<getdata::Field>>& rows);
std::string format_table(const getdata::ProductList& rows, int max_cell_width);

// The share text of each product row (getdata::share_text), one blank line between rows, a newline at the
// end; nothing for no rows. Invalid UTF-8 shows as U+FFFD, control characters but tab and line feed as
// escapes ("\x1b").
std::string format_share_texts(const getdata::ProductList& rows);

// One of the above by name: "table", "json", "csv", or "text" for product rows (the columns play no part).
std::string format_as(const std::string& format, const Columns& columns,
                      const std::vector<std::vector<getdata::Field>>& rows);

// The rows of a "json", "csv" or "table" output one at a time, for a list of any length: what add and end
// give, written in order, is what format_as gives for all the rows. A table's columns are aligned over the
// rows held until flush, never narrower than before: add holds a table row and gives nothing, flush gives
// the rows held (the headings with the first), end gives what is left.
class RowWriter {
  public:
    RowWriter(std::string format, Columns columns);
    std::string add(const std::vector<getdata::Field>& row);
    std::string flush();
    std::string end();
    std::size_t held() const { return held_.size(); }

  private:
    std::string csv_header() const;

    std::string format_;
    Columns columns_;
    bool started_ = false;  // a row went out (json, csv) or was held (table)
    bool headed_ = false;   // the table's headings went out
    std::vector<int> widths_;
    std::vector<std::vector<std::string>> held_;
};

}  // namespace cli
