#include "format.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

namespace cli {

using getdata::Field;
using getdata::ProductList;
using getdata::ProductRow;

const char* const json_keys[getdata::column_count] = {
    "platform", "shop_name", "goods_name",    "market_price",
    "price",    "sales_tip", "purchase_link", "thumbnail_url",
};

const char* const table_headings[getdata::column_count] = {
    "平台", "店铺名称", "商品", "原价", "实际价格", "销售数量", "购买网址", "图片地址",
};

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";
constexpr std::string_view ellipsis_utf8 = "\xE2\x80\xA6";

struct Decoded {
    char32_t cp;       // replacement when !valid
    std::size_t size;  // bytes consumed: the whole character, or the maximal invalid subpart
    bool valid;
};

// One step of a strict UTF-8 decoder; an ill-formed sequence is consumed as its maximal subpart, so each one
// becomes a single U+FFFD, as Unicode recommends.
Decoded decode(std::string_view s, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp;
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
        return {replacement, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size()) {
            return {replacement, i, false};
        }
        const unsigned char b = byte(pos + i);
        const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            return {replacement, i, false};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

struct Range {
    char32_t first, last;
};

// Combining marks and zero-width characters of the scripts a product name is likely to hold.
constexpr Range zero_width[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},   {0x0900, 0x0902},
    {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D},   {0x0951, 0x0957},
    {0x0E31, 0x0E31},   {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},
    {0x0EC8, 0x0ECD},   {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x202A, 0x202E},   {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},   {0x3099, 0x309A},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xE0100, 0xE01EF},
};

// East Asian Wide and Fullwidth characters: CJK, kana, hangul, fullwidth forms and the wide emoji blocks.
constexpr Range double_width[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA}, {0x1F400, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t cp) {
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

int char_width(char32_t cp) {
    if (in_ranges(zero_width, cp))
        return 0;
    if (in_ranges(double_width, cp))
        return 2;
    return 1;
}

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// A table cell: valid UTF-8 on one line, so that a newline or tab in a name cannot break the columns.
std::string table_cell(const Field& f) {
    const std::string text = valid_utf8(field_text(f));
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode(text, pos);
        if (is_control(d.cp)) {
            out += ' ';
        } else {
            out.append(text, pos, d.size);
        }
        pos += d.size;
    }
    return out;
}

const Field& field_at(const ProductRow& row, int column) {
    static const Field absent;
    return column < static_cast<int>(row.size()) ? row[column] : absent;
}

// A number or other JSON is echoed as it came, but never at the cost of a broken document: text that cannot
// be a JSON value (empty, or holding a raw NUL, which RapidJSON also refuses) becomes null.
bool usable_raw_json(const std::string& s) {
    return !s.empty() && s.find('\0') == std::string::npos;
}

void write_json_field(rapidjson::Writer<rapidjson::StringBuffer>& w, const Field& f) {
    switch (f.kind()) {
        case Field::Kind::Absent:
            w.Null();
            return;
        case Field::Kind::Text: {
            const std::string s = valid_utf8(f.str());
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return;
        }
        case Field::Kind::Real: {
            if (!std::isfinite(f.real())) {
                w.Null();  // JSON has no infinity or NaN
                return;
            }
            const std::string s = real_text(f.real());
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
            const std::string s = valid_utf8(f.str());
            w.RawValue(s.data(), s.size(), rapidjson::kStringType);
            return;
        }
    }
}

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
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
}

}  // namespace

std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const Decoded d = decode(s, pos);
        if (d.valid) {
            out.append(s.substr(pos, d.size));
        } else {
            out.append(replacement_utf8);
        }
        pos += d.size;
    }
    return out;
}

int display_width(std::string_view utf8) {
    int width = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = decode(utf8, pos);
        width += char_width(d.cp);
        pos += d.size;
    }
    return width;
}

std::string truncate_to_width(std::string_view utf8, int max_width) {
    if (display_width(utf8) <= max_width) {
        return std::string(utf8);
    }
    if (max_width < 1) {
        return {};
    }
    const int budget = max_width - 1;  // room left for the ellipsis
    std::string out;
    int width = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = decode(utf8, pos);
        const int w = char_width(d.cp);
        if (width + w > budget)
            break;
        width += w;
        if (d.valid) {
            out.append(utf8.substr(pos, d.size));
        } else {
            out.append(replacement_utf8);
        }
        pos += d.size;
    }
    out.append(ellipsis_utf8);
    return out;
}

std::string real_text(double d) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

std::string field_text(const Field& f) {
    switch (f.kind()) {
        case Field::Kind::Absent:
            return {};
        case Field::Kind::Real:
            return real_text(f.real());
        case Field::Kind::Text:
        case Field::Kind::Whole:
        case Field::Kind::Number:
        case Field::Kind::Bool:
        case Field::Kind::Json:
            return f.str();
    }
    return {};
}

std::string format_json(const ProductList& rows) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    for (const ProductRow& row : rows) {
        w.StartObject();
        for (int c = 0; c < getdata::column_count; ++c) {
            w.Key(json_keys[c]);
            write_json_field(w, field_at(row, c));
        }
        w.EndObject();
    }
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string format_csv(const ProductList& rows) {
    std::string out;
    for (int c = 0; c < getdata::column_count; ++c) {
        if (c > 0)
            out += ',';
        out += json_keys[c];
    }
    out += "\r\n";
    for (const ProductRow& row : rows) {
        for (int c = 0; c < getdata::column_count; ++c) {
            if (c > 0)
                out += ',';
            append_csv_field(out, valid_utf8(field_text(field_at(row, c))));
        }
        out += "\r\n";
    }
    return out;
}

std::string format_table(const ProductList& rows, int max_cell_width) {
    std::vector<std::vector<std::string>> lines;
    lines.reserve(rows.size() + 1);
    lines.emplace_back(std::begin(table_headings), std::end(table_headings));
    for (const ProductRow& row : rows) {
        std::vector<std::string> cells;
        for (int c = 0; c < getdata::column_count; ++c) {
            cells.push_back(truncate_to_width(table_cell(field_at(row, c)), max_cell_width));
        }
        lines.push_back(std::move(cells));
    }
    std::vector<int> widths(getdata::column_count, 0);
    for (const auto& cells : lines) {
        for (int c = 0; c < getdata::column_count; ++c) {
            widths[c] = std::max(widths[c], display_width(cells[c]));
        }
    }
    std::string out;
    append_table_line(out, lines.front(), widths);
    std::vector<std::string> rule;
    for (int w : widths)
        rule.emplace_back(static_cast<std::size_t>(w), '-');
    append_table_line(out, rule, widths);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        append_table_line(out, lines[i], widths);
    }
    return out;
}

}  // namespace cli
