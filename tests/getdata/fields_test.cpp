// Values of the service's answers turned into row fields: sales tips, prices, fields taken as received.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "getdata/fields.h"

namespace {

using getdata::Field;
using getdata::json::parse;
using getdata::json::Value;

// The value of a one-element JSON array, so every kind can be written as JSON text.
Value value_of(const std::string& json) {
    // The brackets turn a bare value such as 320 into the document [320], whose only item is then
    // taken. Text that does not parse is recorded as a failure and gives a default Value, so the
    // caller's loop can go on.
    const auto r = parse("[" + json + "]");
    EXPECT_TRUE(r.value) << json;
    return r.value ? r.value->items.at(0) : Value();
}

TEST(SalesTip, TextFromEveryKind) {
    struct Case {
        const char* json;  // nullptr: the member is missing
        const char* text;
    };
    // Whole numbers keep their digits at any length, except that -0 becomes 0. A fraction or
    // exponent sends the number through a double: 2.50 gives 2.5, 1e3 gives 1000.0, and exponent
    // form starts at 1e16 and below 0.0001. Inside an array or object the number stays as written,
    // so 2.50 survives there and only the spacing goes.
    const Case cases[] = {
        {nullptr, "None"},
        {"null", "None"},
        {R"("月销1万+")", "月销1万+"},
        {R"("")", ""},
        {R"("None")", "None"},
        {"320", "320"},
        {"0", "0"},
        {"-0", "0"},
        {"-45", "-45"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"3.0", "3.0"},
        {"2.50", "2.5"},
        {"1e3", "1000.0"},
        {"1E3", "1000.0"},
        {"0.0", "0.0"},
        {"-0.0", "-0.0"},
        {"0.1", "0.1"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e16", "1e+16"},
        {"9999999999999998.0", "9999999999999998.0"},
        {"1.5e16", "1.5e+16"},
        {"2.5e-05", "2.5e-05"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"-0.00012345", "-0.00012345"},
        {"1.2345678901234567e-300", "1.2345678901234568e-300"},
        {"1e100", "1e+100"},
        {"123456789012345678.0", "1.2345678901234568e+17"},
        {"5e-324", "5e-324"},
        {"1e400", "inf"},
        {"-1e400", "-inf"},
        {"true", "true"},
        {"false", "false"},
        {R"([1, "a", 2.50])", R"([1,"a",2.50])"},
        {R"({"k": {"n": null}})", R"({"k":{"n":null}})"},
    };
    for (const Case& c : cases) {
        // This case has to leave before value_of, because a std::string cannot be built from a
        // null pointer.
        if (!c.json) {
            EXPECT_EQ(getdata::sales_tip_text(nullptr), c.text);
            continue;
        }
        const Value v = value_of(c.json);
        EXPECT_EQ(getdata::sales_tip_text(&v), c.text) << c.json;
    }
}

TEST(ShortestDoubleText, ReadsBackAsTheSameDouble) {
    // The samples sit at the edges: 1e16 - 2 is the last double below 1e16, 9.999999999999999e-5
    // lies just under 1e-4, and 5e-324 and 1.7976931348623157e308 are the smallest and largest
    // positive finite doubles.
    const double samples[] = {0.1,  1.0 / 3, 2.0 / 3, 1e-4,   9.999999999999999e-5,   1e15, 1e16 - 2, 1e22,
                              1e-7, 123.456, 4.35,    5e-324, 1.7976931348623157e308, -8.5};
    for (double d : samples) {
        const std::string text = getdata::shortest_double_text(d);
        // Exact equality is intended: one digit too few would read back as a neighbouring double.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    }
}

TEST(Price, NumbersAndDecimalTextBecomeDoubles) {
    struct Case {
        const char* json;  // nullptr: missing
        bool present;
        double value;
    };
    // Text may have blanks around it, a single sign, leading zeros, or digits on just one side of
    // the point. Anything left over makes the price absent, including the forms strtod would take:
    // 0x10, inf and nan. Infinity still comes out of "1e400", by overflow.
    const Case cases[] = {
        {"19", true, 19.0},         {"19.90", true, 19.9},
        {"-3.5e2", true, -350.0},   {"123456789012345678901234567890", true, 1.2345678901234568e29},
        {R"("19.90")", true, 19.9}, {R"("  19.9 ")", true, 19.9},
        {R"("\t+7\n")", true, 7.0}, {R"("-0.5")", true, -0.5},
        {R"("1e3")", true, 1000.0}, {R"("2.5E-1")", true, 0.25},
        {R"("007")", true, 7.0},    {R"("5.")", true, 5.0},
        {R"(".5")", true, 0.5},     {R"("1e400")", true, std::numeric_limits<double>::infinity()},
        {nullptr, false, 0},        {"null", false, 0},
        {R"("")", false, 0},        {R"("  ")", false, 0},
        {R"("¥19.9")", false, 0},   {R"("19.9元")", false, 0},
        {R"("1,000")", false, 0},   {R"("1 000")", false, 0},
        {R"("0x10")", false, 0},    {R"("inf")", false, 0},
        {R"("nan")", false, 0},     {R"("1e")", false, 0},
        {R"(".")", false, 0},       {R"("+-1")", false, 0},
        {R"("1_000")", false, 0},   {"true", false, 0},
        {"[19.9]", false, 0},       {R"({"v":1})", false, 0},
    };
    for (const Case& c : cases) {
        // Declared outside the if so that the pointer passed below stays valid during the call.
        Value v;
        if (c.json)
            v = value_of(c.json);
        const Field f = getdata::field_to_double(c.json ? &v : nullptr);
        if (!c.present) {
            EXPECT_TRUE(f.absent()) << c.json;
            continue;
        }
        // An assertion, since real() is read next; a wrong kind ends the whole test, not just this
        // case.
        ASSERT_EQ(f.kind(), Field::Kind::Real) << c.json;
        EXPECT_EQ(f.real(), c.value) << c.json;
    }
}

TEST(AsReceived, EveryValueKeepsItsKind) {
    struct Case {
        const char* json;  // nullptr: missing
        Field field;
    };
    // Numbers are compared as text: 1234567890123456789 is beyond what a double holds exactly, and
    // 19.90 keeps its last zero. Empty text stays text, while null and a missing member both give
    // the default Field.
    const Case cases[] = {
        {nullptr, Field()},
        {"null", Field()},
        {R"("店铺")", Field::text("店铺")},
        {R"("")", Field::text("")},
        {"1234567890123456789", Field::whole("1234567890123456789")},
        {"19.90", Field::number("19.90")},
        {"true", Field::boolean(true)},
        {"false", Field::boolean(false)},
        {R"([1,{"a":"b"}])", Field::json(R"([1,{"a":"b"}])")},
    };
    for (const Case& c : cases) {
        Value v;
        if (c.json)
            v = value_of(c.json);
        EXPECT_EQ(getdata::field_as_received(c.json ? &v : nullptr), c.field)
            << (c.json ? c.json : "missing");
    }
}

}  // namespace
