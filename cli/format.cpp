#include "format.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "getdata/share_text.h"
#include "getdata/utf8.h"

namespace cli {

using getdata::Field;
using getdata::field_at;
using getdata::field_text;
using getdata::ProductList;
using getdata::ProductRow;
namespace utf8 = getdata::utf8;

// Indexed by field number together with table_headings, so the order here must match field_at;
// moving an entry in one array alone would put a wrong label on a field.
const char* const json_keys[getdata::column_count] = {
    "platform", "shop_name", "goods_name",    "market_price",
    "price",    "sales_tip", "purchase_link", "thumbnail_url",
};

namespace {

// Covers C0, DEL and C1: U+0085 counts as a control, U+00A0 doesn't.
bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// A table cell: valid UTF-8 on one line, so that a newline or tab in a name cannot break the columns.
std::string table_cell(const Field& f) {
    const std::string text = utf8::replace_invalid(field_text(f));
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        if (is_control(d.cp)) {
            out += ' ';
        } else {
            // Copies the whole sequence of d.size bytes, so a multi-byte character is never split.
            // Each control becomes its own space: CR LF leaves two.
            out.append(text, pos, d.size);
        }
        pos += d.size;
    }
    return out;
}

// A number or other JSON is echoed as it came, but never at the cost of a broken document: text that cannot
// be a JSON value (empty, or holding a raw NUL, which RapidJSON also refuses) becomes null.
bool usable_raw_json(const std::string& s) {
    return !s.empty() && s.find('\0') == std::string::npos;
}

// The kind decides the quoting: Text 12 is written as the string "12", while Whole, Number and
// Json text is copied in unquoted and unparsed.
void write_json_field(rapidjson::Writer<rapidjson::StringBuffer>& w, const Field& f) {
    switch (f.kind()) {
        case Field::Kind::Absent:
            w.Null();
            return;
        case Field::Kind::Text: {
            const std::string s = utf8::replace_invalid(f.str());
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return;
        }
        case Field::Kind::Real: {
            if (!std::isfinite(f.real())) {
                w.Null();  // JSON has no infinity or NaN
                return;
            }
            const std::string s = getdata::decimal_text(f.real());
            w.RawValue(s.data(), s.size(), rapidjson::kNumberType);
            return;
        }
        case Field::Kind::Bool:
            w.Bool(f.boolean());
            return;
        case Field::Kind::Whole:
        case Field::Kind::Number:
        case Field::Kind::Json: {
            if (!usable_raw_json(f.str())) {
                w.Null();
                return;
            }
            const std::string s = utf8::replace_invalid(f.str());
            // The type argument adds no quotes; RawValue copies the bytes as they stand.
            w.RawValue(s.data(), s.size(), rapidjson::kStringType);
            return;
        }
    }
}

// Line breaks and tabs are data in a CSV field, which quotes them; other control characters are escaped.
constexpr std::string_view csv_kept = "\t\r\n";

// For example, 5" pipe, red becomes "5"" pipe, red", while a value with none of the four special
// characters is added unchanged.
void append_csv_field(std::string& out, const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Pads by display width: 商品 is six bytes but four columns, so a width of 8 adds four spaces. The
// max with 0 matters because a negative count would turn into a huge size_t.
void append_padded(std::string& out, const std::string& cell, int width) {
    out += cell;
    out.append(static_cast<std::size_t>(std::max(0, width - display_width(cell))), ' ');
}

void append_table_line(std::string& out, const std::vector<std::string>& cells,
                       const std::vector<int>& widths) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c > 0)
            line += "  ";
        append_padded(line, cells[c], widths[c]);
    }
    // Drops the padding after the last visible cell. When the line is all spaces, find_last_not_of
    // gives npos, npos + 1 wraps to 0, and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
}

// All the rows through one writer: a table's add gives nothing, so its whole text comes from end.
std::string format_rows(const std::string& format, const Columns& columns,
                        const std::vector<ProductRow>& rows) {
    RowWriter writer(format, columns);
    std::string out;
    for (const ProductRow& row : rows)
        out += writer.add(row);
    return out + writer.end();
}

}  // namespace

Columns product_columns(int max_cell_width) {
    Columns columns;
    // The headings' views are of string literals, so their data() ends in a NUL.
    for (int c = 0; c < getdata::column_count; ++c) {
        columns.push_back({json_keys[c], getdata::column_headings[c].data(), max_cell_width});
    }
    return columns;
}

std::string format_json(const Columns& columns, const std::vector<ProductRow>& rows) {
    return format_rows("json", columns, rows);
}

std::string format_json(const ProductList& rows) {
    // The 0 has no effect here: max_width is read only by the table.
    return format_json(product_columns(0), rows);
}

std::string format_csv(const Columns& columns, const std::vector<ProductRow>& rows) {
    return format_rows("csv", columns, rows);
}

std::string format_csv(const ProductList& rows) {
    return format_csv(product_columns(0), rows);
}

std::string format_table(const Columns& columns, const std::vector<ProductRow>& rows) {
    return format_rows("table", columns, rows);
}

std::string format_table(const ProductList& rows, int max_cell_width) {
    return format_table(product_columns(max_cell_width), rows);
}

std::string format_share_texts(const ProductList& rows) {
    std::string out;
    for (const ProductRow& row : rows)
        out += (out.empty() ? "" : "\n") + utf8::escape_controls(getdata::share_text(row), "\t\n") + "\n";
    return out;
}

// A name other than text, json or csv gives the table, unknown names included, so no error is
// raised here for a misspelt one.
std::string format_as(const std::string& format, const Columns& columns,
                      const std::vector<ProductRow>& rows) {
    if (format == "text")
        return format_share_texts(rows);
    if (format == "json")
        return format_json(columns, rows);
    if (format == "csv")
        return format_csv(columns, rows);
    return format_table(columns, rows);
}

RowWriter::RowWriter(std::string format, Columns columns)
    : format_(std::move(format)), columns_(std::move(columns)), widths_(columns_.size(), 0) {}

std::string RowWriter::add(const ProductRow& row) {
    std::string out;
    if (format_ == "json") {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            w.Key(columns_[c].key);
            write_json_field(w, field_at(row, static_cast<int>(c)));
        }
        w.EndObject();
        out = (started_ ? "," : "[") + std::string(buffer.GetString(), buffer.GetSize());
    } else if (format_ == "csv") {
        out = started_ ? "" : csv_header();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (c > 0)
                out += ',';
            append_csv_field(out,
                             utf8::escape_controls(field_text(field_at(row, static_cast<int>(c))), csv_kept));
        }
        out += "\r\n";
    } else {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            std::string cell = table_cell(field_at(row, static_cast<int>(c)));
            if (columns_[c].max_width > 0)
                cell = truncate_to_width(cell, columns_[c].max_width);
            cells.push_back(std::move(cell));
        }
        held_.push_back(std::move(cells));
    }
    started_ = true;
    return out;
}

std::string RowWriter::flush() {
    if (format_ != "table" || (held_.empty() && headed_))
        return {};
    std::vector<std::string> headings;
    for (const Column& column : columns_)
        headings.emplace_back(column.heading);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (!headed_)
            widths_[c] = std::max(widths_[c], display_width(headings[c]));
        for (const auto& cells : held_)
            widths_[c] = std::max(widths_[c], display_width(cells[c]));
    }
    std::string out;
    if (!headed_) {
        append_table_line(out, headings, widths_);
        std::vector<std::string> rule;
        for (int w : widths_)
            rule.emplace_back(static_cast<std::size_t>(w), '-');
        append_table_line(out, rule, widths_);
        headed_ = true;
    }
    for (const auto& cells : held_)
        append_table_line(out, cells, widths_);
    held_.clear();
    return out;
}

std::string RowWriter::end() {
    if (format_ == "json")
        return started_ ? "]\n" : "[]\n";
    if (format_ == "csv")
        return started_ ? "" : csv_header();
    return flush();
}

std::string RowWriter::csv_header() const {
    std::string out;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (c > 0)
            out += ',';
        out += columns_[c].key;
    }
    return out + "\r\n";
}

}  // namespace cli
