// The command-line front's output formats and display width, called directly.
#include <gtest/gtest.h>
#include <locale.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "format.h"

namespace {

using getdata::Field;
using getdata::ProductList;
using getdata::ProductRow;

// A row with the platform label and one other field set.
ProductRow row_with(int column, Field f) {
    ProductRow row(getdata::column_count);
    row[getdata::col_platform] = Field::text("京东");
    row[column] = std::move(f);
    return row;
}

// The output must parse as JSON with UTF-8 validated; numbers stay text, so that long integers are no
// concern of the check.
bool strict_json(const std::string& text) {
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    rapidjson::StringStream in(text.c_str());
    return !reader
                .Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag>(in,
                                                                                                      handler)
                .IsError();
}

std::string object_with(const std::string& key, const std::string& value) {
    std::string out = "[{";
    for (int c = 0; c < getdata::column_count; ++c) {
        const std::string k = cli::json_keys[c];
        const std::string v = k == key ? value : (k == "platform" ? "\"京东\"" : "null");
        out += (c ? "," : "") + ("\"" + k + "\":" + v);
    }
    return out + "}]\n";
}

struct JsonCase {
    const char* name;
    int column;
    Field field;
    std::string expected_value;  // the JSON text of that member
};

TEST(FormatJson, KeepsEachFieldsKindAndDigits) {
    const JsonCase cases[] = {
        {"text", getdata::col_goods_name, Field::text("手机 壳"), "\"手机 壳\""},
        {"absent", getdata::col_shop_name, Field(), "null"},
        {"real with fraction", getdata::col_price, Field::real(19.9), "19.9"},
        {"real integral", getdata::col_price, Field::real(1899.0), "1899"},
        {"real shortest", getdata::col_market_price, Field::real(0.1 + 0.2), "0.30000000000000004"},
        {"real large", getdata::col_market_price, Field::real(1e16), "10000000000000000"},
        {"real small", getdata::col_market_price, Field::real(2.5e-05), "0.000025"},
        {"real nan", getdata::col_price, Field::real(std::nan("")), "null"},
        {"real infinite", getdata::col_price, Field::real(std::numeric_limits<double>::infinity()), "null"},
        {"whole 30 digits", getdata::col_purchase_link, Field::whole("123456789012345678901234567890"),
         "123456789012345678901234567890"},
        {"number trailing zeros kept", getdata::col_price, Field::number("12.50"), "12.50"},
        {"number exponent kept", getdata::col_price, Field::number("6.02214076E23"), "6.02214076E23"},
        {"true", getdata::col_sales_tip, Field::boolean(true), "true"},
        {"false", getdata::col_sales_tip, Field::boolean(false), "false"},
        {"json array", getdata::col_shop_name, Field::json("[1,\"a\"]"), "[1,\"a\"]"},
        {"json empty is no value", getdata::col_shop_name, Field::json(""), "null"},
        {"json with raw nul", getdata::col_shop_name, Field::json(std::string("1\0", 2)), "null"},
        {"quote and backslash", getdata::col_goods_name, Field::text("a\"b\\c"), "\"a\\\"b\\\\c\""},
        {"control characters", getdata::col_goods_name, Field::text("a\nb\tc\x01"), "\"a\\nb\\tc\\u0001\""},
        {"embedded nul", getdata::col_goods_name, Field::text(std::string("a\0b", 3)), "\"a\\u0000b\""},
        {"invalid byte", getdata::col_goods_name,
         Field::text("a\xFF"
                     "b"),
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"lone surrogate", getdata::col_goods_name, Field::text("\xED\xA0\x80"),
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"truncated sequence", getdata::col_goods_name, Field::text("手\xE6\x9C"), "\"手\xEF\xBF\xBD\""},
        {"invalid byte in json field", getdata::col_shop_name, Field::json("\"a\xC0\""), "\"a\xEF\xBF\xBD\""},
        {"four-byte character", getdata::col_goods_name, Field::text("😀"), "\"😀\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = cli::format_json({row_with(c.column, c.field)});
        EXPECT_EQ(out, object_with(cli::json_keys[c.column], c.expected_value));
        EXPECT_TRUE(strict_json(out)) << out;
    }
}

TEST(FormatJson, KeysInOrderForEveryRowAndAbsentFieldsNull) {
    ProductRow full = {Field::text("淘宝"),      Field::text("店"),      Field::text("鞋"),
                       Field::real(99.5),        Field::whole("88"),     Field::text("1.2万"),
                       Field::text("https://l"), Field::text("http://t")};
    const ProductList rows = {full, ProductRow{}, ProductRow(12, Field::text("x"))};
    EXPECT_EQ(
        cli::format_json(rows),
        "[{\"platform\":\"淘宝\",\"shop_name\":\"店\",\"goods_name\":\"鞋\",\"market_price\":99.5,"
        "\"price\":88,\"sales_tip\":\"1.2万\",\"purchase_link\":\"https://l\",\"thumbnail_url\":\"http://"
        "t\"},"
        "{\"platform\":null,\"shop_name\":null,\"goods_name\":null,\"market_price\":null,\"price\":null,"
        "\"sales_tip\":null,\"purchase_link\":null,\"thumbnail_url\":null},"
        "{\"platform\":\"x\",\"shop_name\":\"x\",\"goods_name\":\"x\",\"market_price\":\"x\",\"price\":\"x\","
        "\"sales_tip\":\"x\",\"purchase_link\":\"x\",\"thumbnail_url\":\"x\"}]\n");
    EXPECT_EQ(cli::format_json({}), "[]\n");
}

TEST(FormatCsv, QuotesPerRfc4180) {
    struct Case {
        Field field;
        std::string expected;
    };
    const Case cases[] = {
        {Field::text("plain"), "plain"},
        {Field(), ""},
        {Field::text(" spaced "), " spaced "},
        {Field::text("a,b"), "\"a,b\""},
        {Field::text("say \"hi\""), "\"say \"\"hi\"\"\""},
        {Field::text("\""), "\"\"\"\""},
        {Field::text("line\r\nbreak"), "\"line\r\nbreak\""},
        {Field::text("line\nbreak"), "\"line\nbreak\""},
        {Field::text("cr\ronly"), "\"cr\ronly\""},
        {Field::text("中文，全角逗号"), "中文，全角逗号"},
        {Field::text("bad\xFF"), "bad\xEF\xBF\xBD"},
        {Field::real(12.5), "12.5"},
        {Field::whole("1234567890123456789012"), "1234567890123456789012"},
        {Field::json("\"a,b\""), "\"\"\"a,b\"\"\""},
        // What could drive a terminal shows as escapes; tabs and line breaks are data, quoted.
        {Field::text("\x1b]0;owned\x07"), "\\x1b]0;owned\\x07"},
        {Field::text(std::string("nul\0here", 8)), "nul\\x00here"},
        {Field::text("tab\there"), "tab\there"},
        {Field::text("c1\xC2\x9B"
                     "2J"),
         "c1\\u009b2J"},
    };
    const std::string header =
        "platform,shop_name,goods_name,market_price,price,sales_tip,purchase_link,thumbnail_url\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(cli::format_csv({row_with(getdata::col_shop_name, c.field)}),
                  header + "京东," + c.expected + ",,,,,,\r\n");
    }
    EXPECT_EQ(cli::format_csv({}), header);
}

TEST(DisplayWidth, CountsTerminalColumns) {
    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"手机", 4},
        {"京东 JD", 7},
        {"ｆｕｌｌ", 8},   // fullwidth Latin
        {"ｶﾅ", 2},         // halfwidth katakana
        {"한국", 4},       // hangul
        {"かな", 4},       // hiragana
        {"e\xCC\x81", 1},  // e + combining acute
        {"a\xE2\x80\x8B"
         "b",
         2},  // zero-width space
        {"😀", 2},
        {"…", 1},
        {"\xFF", 1},  // one invalid byte shows as one U+FFFD
        {"𠀀", 2},    // CJK extension B
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::display_width(c.text), c.width) << c.text;
    }
    // The widths come from a UTF-8 locale borrowed for the call; the thread keeps its own.
    EXPECT_EQ(uselocale(locale_t(0)), LC_GLOBAL_LOCALE);
}

TEST(TruncateToWidth, CutsOnCharacterBoundariesWithEllipsis) {
    struct Case {
        const char* in;
        int max;
        const char* out;
    };
    const Case cases[] = {
        {"hello", 5, "hello"},
        {"hello world", 6, "hello…"},
        {"手机壳很好", 10, "手机壳很好"},
        {"手机壳很好", 5, "手机…"},
        {"手机壳很好", 6, "手机…"},  // a wide character never goes half in
        {"a手机", 3, "a…"},
        {"abcdef", 1, "…"},
        {"abc", 0, ""},
        {"e\xCC\x81"
         "e\xCC\x81"
         "xyz",
         3,
         "e\xCC\x81"
         "e\xCC\x81"
         "…"},
    };
    for (const auto& c : cases) {
        const std::string got = cli::truncate_to_width(c.in, c.max);
        EXPECT_EQ(got, c.out) << c.in << " to " << c.max;
        EXPECT_LE(cli::display_width(got), std::max(c.max, 0));
    }
}

// Display column at which each cell of a line starts; cells are runs without spaces, two or more spaces
// apart.
std::vector<int> cell_starts(const std::string& line) {
    std::vector<int> starts;
    int column = 0;
    bool in_cell = false;
    std::size_t gap = 2;
    for (std::size_t pos = 0; pos < line.size();) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(line[pos]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        const std::string ch = line.substr(pos, len);
        if (ch == " ") {
            in_cell = false;
            ++gap;
        } else {
            if (!in_cell && gap >= 2)
                starts.push_back(column);
            in_cell = true;
            gap = 0;
        }
        column += cli::display_width(ch);
        pos += len;
    }
    return starts;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

ProductRow text_row(std::vector<std::string> cells) {
    ProductRow row;
    for (auto& c : cells)
        row.push_back(Field::text(std::move(c)));
    return row;
}

TEST(FormatTable, ColumnsLineUpInDisplayColumns) {
    struct Case {
        const char* name;
        ProductList rows;
    };
    const Case cases[] = {
        {"ascii", {text_row({"jd", "shop", "phone", "1", "2", "3", "http://l", "http://t"})}},
        {"cjk wider than headings",
         {text_row(
              {"拼多多", "旗舰店旗舰店旗舰店", "手机壳", "19.9", "9.9", "1万+", "https://p/1", "http://i/1"}),
          text_row({"京东", "A店", "phone", "1", "2", "3", "l", "t"})}},
        {"fullwidth and hangul",
         {text_row({"唯品会", "ＡＢＣ商店", "한국어상품", "1", "2", "3", "l", "t"}),
          text_row({"淘宝", "abc", "x", "100", "200", "300", "lll", "ttt"})}},
        {"combining and emoji",
         {text_row({"抖音", "cafe\xCC\x81", "😀😀", "1", "2", "3", "l", "t"}),
          text_row({"淘宝", "cafe", "ab", "1", "2", "3", "l", "t"})}},
        {"cut cells",
         {text_row({"淘宝", std::string(60, 'x'), std::string(30, 'y') + "手机壳很好看", "1", "2", "3",
                    "https://example.com/" + std::string(50, 'p'), "t"})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = lines_of(cli::format_table(c.rows, 20));
        ASSERT_EQ(lines.size(), c.rows.size() + 2);
        const std::vector<int> expected = cell_starts(lines[0]);
        EXPECT_EQ(expected.size(), static_cast<std::size_t>(getdata::column_count));
        for (const auto& line : lines) {
            EXPECT_EQ(cell_starts(line), expected) << line;
            EXPECT_NE(line.back(), ' ') << line;
        }
    }
}

TEST(FormatTable, ExactLayout) {
    const ProductList rows = {
        {Field::text("京东"), Field::text("A店"), Field::text("手机壳"), Field::real(12.5), Field::real(9.9),
         Field::text("320"), Field::text("http://l"), Field::text("http://t")},
        {Field::text("淘宝"), Field(), Field::text("很长的商品名称很长"), Field(), Field::whole("7"),
         Field::text("第一行\n第二行"), Field(), Field()}};
    EXPECT_EQ(cli::format_table(rows, 10),
              "平台  店铺名称  商品       原价  实际价格  销售数量    购买网址  图片地址\n"
              "----  --------  ---------  ----  --------  ----------  --------  --------\n"
              "京东  A店       手机壳     12.5  9.9       320         http://l  http://t\n"
              "淘宝            很长的商…        7         第一行 第…\n");
}

TEST(FormatTable, EmptyListGivesHeadingsOnly) {
    const auto lines = lines_of(cli::format_table({}, 40));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("平台", 0), 0u);
}

// Share texts: one blank line between rows, one newline after the last, invalid bytes replaced.
TEST(FormatShareTexts, RowsApartByOneBlankLine) {
    ProductRow first = row_with(getdata::col_goods_name, Field::text("鼠标"));
    first[getdata::col_price] = Field::real(9.9);
    first[getdata::col_purchase_link] = Field::text("https://u.jd.com/x");
    ProductRow second = row_with(getdata::col_goods_name, Field::text("杯\xFF子"));
    EXPECT_EQ(cli::format_share_texts({first, second}),
              "【京东】鼠标\n现价 ¥9.9\n购买链接：https://u.jd.com/x\n\n【京东】杯\xEF\xBF\xBD子\n");
    EXPECT_EQ(cli::format_as("text", cli::product_columns(40), {first}),
              "【京东】鼠标\n现价 ¥9.9\n购买链接：https://u.jd.com/x\n");
    EXPECT_EQ(cli::format_share_texts({}), "");
    const ProductRow hostile = row_with(getdata::col_goods_name, Field::text(std::string("a\x1b[2J\0b", 7)));
    EXPECT_EQ(cli::format_share_texts({hostile}), "【京东】a\\x1b[2J\\x00b\n");
}

}  // namespace

namespace {

// Rows written one at a time: json and csv give the bytes of the whole list at once, in pieces as they come;
// a table's later blocks keep the widths of the earlier ones and widen only where a cell needs it.
TEST(RowWriter, RowsOneAtATime) {
    const cli::Columns columns = {{"id", "编号", 0}, {"link", "链接", 0}};
    const std::vector<ProductRow> rows = {{Field::text("1"), Field::text("https://u/1")},
                                          {Field::text("22"), Field()},
                                          {Field::text("a,b"), Field::text("x")}};
    for (const char* format : {"json", "csv"}) {
        cli::RowWriter writer(format, columns);
        std::string out;
        for (const ProductRow& row : rows) {
            const std::string piece = writer.add(row);
            EXPECT_FALSE(piece.empty()) << format;
            out += piece + writer.flush();
        }
        EXPECT_EQ(out + writer.end(), cli::format_as(format, columns, rows)) << format;
        EXPECT_EQ(cli::RowWriter(format, columns).end(), cli::format_as(format, columns, {})) << format;
    }
    cli::RowWriter table("table", columns);
    EXPECT_EQ(table.add(rows[0]), "");
    EXPECT_EQ(table.held(), 1u);
    EXPECT_EQ(table.flush(), "编号  链接\n----  -----------\n1     https://u/1\n");
    table.add({Field::text("123456"), Field::text("y")});
    EXPECT_EQ(table.flush(), "123456  y\n");
    table.add(rows[1]);
    EXPECT_EQ(table.end(), "22\n");  // the wider first column stays; the empty cell leaves no spaces
}

}  // namespace
