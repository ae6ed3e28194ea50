// The share text, field by field: each optional line present and left out, the market price only when it is
// higher, prices in their shortest decimal form, texts as they came.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "getdata/share_text.h"
#include "sample_row.h"

namespace {

using getdata::Field;
using getdata::ProductRow;

// The sample with a thumbnail too, which the text leaves out.
ProductRow full_row() {
    return test_support::sample_row_with(getdata::col_thumbnail, Field::text("https://img.example.cn/1.jpg"));
}

ProductRow with(int column, Field f) {
    return test_support::sample_row_with(column, std::move(f), full_row());
}

const std::string heading = "【京东】荣耀 Magic6 5G 手机 12GB+256GB";
const std::string prices = "现价 ¥2390.99（原价 ¥3801.59）";
const std::string tip = "月销9万+";
const std::string shop = "店铺：荣耀专卖店";
const std::string link = "购买链接：" + test_support::sample_link;

std::string lines(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "\n") + p;
    return out;
}

struct Case {
    const char* name;
    ProductRow row;
    std::string expected;
};

TEST(ShareText, EachLineByItsFields) {
    using namespace getdata;
    const Case cases[] = {
        {"every field", full_row(), lines({heading, prices, tip, shop, link})},
        {"no market price", with(col_market_price, Field()),
         lines({heading, "现价 ¥2390.99", tip, shop, link})},
        {"market price equal", with(col_market_price, Field::real(2390.99)),
         lines({heading, "现价 ¥2390.99", tip, shop, link})},
        {"market price lower", with(col_market_price, Field::real(2000)),
         lines({heading, "现价 ¥2390.99", tip, shop, link})},
        {"no price", with(col_price, Field()), lines({heading, tip, shop, link})},
        {"price that is no number", with(col_price, Field::text("2390元")),
         lines({heading, tip, shop, link})},
        {"no sales tip", with(col_sales_tip, Field()), lines({heading, prices, shop, link})},
        {"empty sales tip", with(col_sales_tip, Field::text("")), lines({heading, prices, shop, link})},
        {"sales tip None", with(col_sales_tip, Field::text("None")), lines({heading, prices, shop, link})},
        {"sales tip none in lower case", with(col_sales_tip, Field::text("none")),
         lines({heading, prices, "none", shop, link})},
        {"sales tip as a number", with(col_sales_tip, Field::whole("3245")),
         lines({heading, prices, "3245", shop, link})},
        {"no shop", with(col_shop_name, Field()), lines({heading, prices, tip, link})},
        {"shop sent as a number", with(col_shop_name, Field::whole("12345")),
         lines({heading, prices, tip, "店铺：12345", link})},
        {"no link", with(col_purchase_link, Field()), lines({heading, prices, tip, shop})},
        {"no goods name", with(col_goods_name, Field()), lines({"【京东】", prices, tip, shop, link})},
        {"no platform", with(col_platform, Field()),
         lines({"荣耀 Magic6 5G 手机 12GB+256GB", prices, tip, shop, link})},
        {"texts not trimmed", with(col_shop_name, Field::text(" 荣耀 \t")),
         lines({heading, prices, tip, "店铺： 荣耀 \t", link})},
        {"tip of white space kept", with(col_sales_tip, Field::text(" ")),
         lines({heading, prices, " ", shop, link})},
        {"placeholder row", ProductRow{}, ""},
        {"row of absent fields", ProductRow(column_count), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getdata::share_text(c.row), c.expected);
    }
}

TEST(ShareText, PricesAsTheyCame) {
    using namespace getdata;
    struct PriceCase {
        const char* name;
        Field price, market;
        std::string line;
    };
    const PriceCase cases[] = {
        {"whole", Field::real(1300), Field::real(1599), "现价 ¥1300（原价 ¥1599）"},
        {"one decimal", Field::real(1204.5), Field(), "现价 ¥1204.5"},
        {"two decimals", Field::real(3436.99), Field(), "现价 ¥3436.99"},
        {"trailing zero dropped", Field::real(19.90), Field(), "现价 ¥19.9"},
        {"shortest round trip", Field::real(0.1 + 0.2), Field(), "现价 ¥0.30000000000000004"},
        {"large without exponent", Field::real(1e16), Field(), "现价 ¥10000000000000000"},
        {"small without exponent", Field::real(2.5e-05), Field(), "现价 ¥0.000025"},
        {"whole number as received", Field::whole("1300"), Field::whole("1500"), "现价 ¥1300（原价 ¥1500）"},
        {"decimal text", Field::text("19.90"), Field::text("29.9"), "现价 ¥19.9（原价 ¥29.9）"},
        {"market price no number", Field::real(9.9), Field::text("很贵"), "现价 ¥9.9"},
    };
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProductRow row(column_count);
        row[col_price] = c.price;
        row[col_market_price] = c.market;
        EXPECT_EQ(getdata::share_text(row), c.line);
    }
}

TEST(DecimalText, ShortestWithoutExponent) {
    const std::pair<double, std::string> cases[] = {
        {1300, "1300"},
        {1204.5, "1204.5"},
        {3436.99, "3436.99"},
        {0, "0"},
        {-2.5, "-2.5"},
        {1e21, "1000000000000000000000"},
        {123456789.125, "123456789.125"},
        {0.0001, "0.0001"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(getdata::decimal_text(value), text) << text;
    }
    const std::string tiny = getdata::decimal_text(std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(tiny.substr(0, 2), "0.");
    EXPECT_EQ(tiny.substr(tiny.size() - 3), "005");
    EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), std::numeric_limits<double>::denorm_min());
}

}  // namespace
