// The service's JSON: exact numbers, member order, hostile documents, the nested lookup.
#include <gtest/gtest.h>
#include <mihuotong/config.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "getdata/json.h"
#include "time_scale.h"

namespace {

using getdata::json::Kind;
using getdata::json::parse;
using getdata::json::Value;
using getdata::json::write;

std::string roundtrip(const std::string& text) {
    const auto r = parse(text);
    EXPECT_TRUE(r.value) << text << ": " << r.error;
    return r.value ? write(*r.value) : std::string("<refused>");
}

TEST(JsonRoundTrip, KeepsNumbersOrderAndTextExactly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"goodsId":1234567890123456789})", R"({"goodsId":1234567890123456789})"},
        {R"({"goodsId":123456789012345678901234567890})", R"({"goodsId":123456789012345678901234567890})"},
        {R"([1.50, -0, 1E+2, 0.1e-400, 2.5e400])", R"([1.50,-0,1E+2,0.1e-400,2.5e400])"},
        {R"({"z":1,"a":2,"m":3})", R"({"z":1,"a":2,"m":3})"},
        {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
        {R"("\u624b\u673a \"q\" \\ \/")", "\"手机 \\\"q\\\" \\\\ /\""},
        {R"("a\u0000b")", R"("a\u0000b")"},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {" \t\n[true,false,null,{},[]]\r\n", "[true,false,null,{},[]]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

TEST(JsonRoundTrip, NumberOfManyDigitsStaysExact) {
    const std::string digits(400, '7');
    EXPECT_EQ(roundtrip("[" + digits + "]"), "[" + digits + "]");
    EXPECT_EQ(roundtrip("[-" + digits + ".5e-99999999999]"), "[-" + digits + ".5e-99999999999]");
}

TEST(JsonKinds, NumbersAreIntegersOnlyWithoutFractionOrExponent) {
    const auto r = parse(R"([12, -3, 1.0, 1e2, "12"])");
    ASSERT_TRUE(r.value);
    const auto& items = r.value->items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, Kind::Integer);
    EXPECT_EQ(items[1].kind, Kind::Integer);
    EXPECT_EQ(items[2].kind, Kind::Number);
    EXPECT_EQ(items[3].kind, Kind::Number);
    EXPECT_EQ(items[4].kind, Kind::String);
    EXPECT_EQ(items[4].text, "12");
}

TEST(JsonRefused, MalformedAndTruncatedDocuments) {
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "{\"data\":[",
        "{\"data\":[{\"a\":1},",
        "{\"data\"",
        "\"abc",
        "[1,]",
        "{\"a\":1,}",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[1e]",
        "[--1]",
        "[0x10]",
        "[NaN]",
        "[Infinity]",
        "{'a':1}",
        "{\"a\":1} {}",
        "{\"a\":1} x",
        "tru",
        "nul",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "<html>error</html>",
        std::string("{\"a\":1}\0", 8),
        std::string("{\"a\":\0 1}", 9),
        std::string("\0{\"a\":1}", 8),
        std::string("[\"a\0b\"]", 7),
        "[\"tab\there\"]",
    };
    for (const std::string& c : cases) {
        const auto r = parse(c);
        EXPECT_FALSE(r.value) << "accepted: " << c;
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(JsonRefused, NestingBeyondTheCap) {
    const int cap = mihuotong::config::json_max_depth;
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse(nested(cap)).value);
    EXPECT_FALSE(parse(nested(cap + 1)).value);
    getdata::json::Limits shallow;
    shallow.max_depth = 2;
    EXPECT_TRUE(parse(R"({"a":[1]})", shallow).value);
    EXPECT_FALSE(parse(R"({"a":[{}]})", shallow).value);

    for (const std::string& deep : {std::string(200000, '['), nested(200000), std::string(200000, '{')}) {
        const auto r = parse(deep);
        EXPECT_FALSE(r.value);
        EXPECT_FALSE(r.error.empty());
    }
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(parse(objects + "1" + std::string(100000, '}')).value);
}

TEST(JsonUnicode, InvalidSequencesAndLoneSurrogatesBecomeReplacementCharacters) {
    struct Case {
        std::string in;    // a JSON string literal's inside
        std::string text;  // the text read
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ok \xE6\x89\x8B", "ok \xE6\x89\x8B"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},  // overlong: each byte is its own maximal part
        {"\xE6\x89", fffd},         // truncated sequence: one replacement
        {"\xE6\x89x", fffd + "x"},
        {"\xED\xA0\x80", fffd + fffd + fffd},             // an encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\\ud800", fffd},
        {"\\udc00x", fffd + "x"},
        {"\\ud800\\u0041", fffd + "A"},
        {"\\ud800\\ud800\\udc00", fffd + "\xF0\x90\x80\x80"},
        {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        const auto r = parse("[\"" + c.in + "\"]");
        ASSERT_TRUE(r.value) << c.in << ": " << r.error;
        ASSERT_EQ(r.value->items.size(), 1u);
        EXPECT_EQ(r.value->items[0].text, c.text) << c.in;
    }
    // Outside strings too: the bad byte is repaired, and then it is no JSON.
    EXPECT_FALSE(parse("[1,\xFF]").value);
    // A byte order mark in front is skipped.
    EXPECT_TRUE(parse("\xEF\xBB\xBF{\"a\":1}").value);
}

// RapidJSON refuses numbers past about 308 digits and escaped high surrogates without their low half, so
// those documents take the second way in; every other one is read in one pass. Both ways must agree.
TEST(JsonUnicode, BothWaysInRepairSurrogatesAlikeInKeysAndValues) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string long_number(400, '9');
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {R"({"k\udc00":"v\udfff"})", "{\"k" + fffd + "\":\"v" + fffd + "\"}"},
        {R"({"k\ud800":"v"})", "{\"k" + fffd + "\":\"v\"}"},
        {R"(["\uDFFF", "\\udc00"])", "[\"" + fffd + "\",\"\\\\udc00\"]"},
        {"[\"\\udc00\"," + long_number + "]", "[\"" + fffd + "\"," + long_number + "]"},
        {"[\"\\ud83d\\ude00\",1e999]", "[\"\xF0\x9F\x98\x80\",1e999]"},
        // Hangul lies just below the surrogates (ED 80..9F): it is no surrogate.
        {R"(["\ud55c\uad6d", "한국"])", R"(["한국","한국"])"},
        {"[\"\xED\x9F\xBF\\udc00\"]", "[\"\xED\x9F\xBF" + fffd + "\"]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

TEST(JsonLarge, LongTextsAreReadAndTooLongOnesRefusedUpFront) {
    std::string text = "{\"data\":\"";
    text.append(8u << 20, 'x');
    text += "\"}";
    const auto big = parse(text);
    ASSERT_TRUE(big.value) << big.error;
    EXPECT_EQ(big.value->members.at(0).value.text.size(), 8u << 20);
    text.resize(text.size() - 2);  // cut inside the long string
    EXPECT_FALSE(parse(text).value);

    std::string huge;
    huge.reserve((64u << 20) + 2);
    huge += '[';
    huge.append(64u << 20, ' ');
    huge += ']';
    const auto start = std::chrono::steady_clock::now();
    const auto refused = parse(huge);
    EXPECT_FALSE(refused.value);
    EXPECT_NE(refused.error.find("字节的上限"), std::string::npos) << refused.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::scaled(std::chrono::seconds(2)));

    getdata::json::Limits limits;
    limits.max_bytes = 10;
    EXPECT_TRUE(parse("[1,2,3,45]", limits).value);
    EXPECT_FALSE(parse("[1,2,3,456]", limits).value);
}

TEST(JsonLarge, MoreValuesThanTheCapAreRefused) {
    const auto array_of = [](std::size_t n, const std::string& item) {
        std::string s = "[";
        for (std::size_t i = 0; i < n; ++i)
            s += (i ? "," : "") + item;
        return s + "]";
    };
    getdata::json::Limits limits;
    limits.max_values = 100;
    for (const std::string item : {"0", "-1.5e3", "\"s\"", "{}", "[]", "null", "{\"k\":true}"}) {
        const std::size_t per_item = item == "{\"k\":true}" ? 3 : 1;  // an object, its key and its value
        const std::size_t fit = (limits.max_values - 1) / per_item;   // the array itself is a value too
        EXPECT_TRUE(parse(array_of(fit, item), limits).value) << item;
        const auto refused = parse(array_of(fit + 1, item), limits);
        EXPECT_FALSE(refused.value) << item;
        EXPECT_NE(refused.error.find("个数超过上限"), std::string::npos) << refused.error;
    }
    // The program's own cap, also on the way in that counts numbers before reading (a number too long for the
    // reader sends the whole text there).
    for (const std::string& last : {std::string("0"), std::string(400, '1')}) {
        const auto refused = parse(array_of(mihuotong::config::json_max_values, "0").insert(1, last + ","));
        EXPECT_FALSE(refused.value);
        EXPECT_NE(refused.error.find("个数超过上限"), std::string::npos) << refused.error;
    }
}

TEST(JsonToDouble, LiteralsAndOutOfRangeValues) {
    using getdata::json::to_double;
    EXPECT_EQ(to_double("1.50"), 1.5);
    EXPECT_EQ(to_double("-2"), -2.0);
    EXPECT_EQ(to_double("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(to_double("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(to_double("1e-400"), 0.0);
    EXPECT_EQ(to_double("5e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(to_double("123456789012345678901234567890"), 1.2345678901234568e29);
    EXPECT_FALSE(to_double("1.5x"));
    EXPECT_FALSE(to_double("+1"));
    EXPECT_FALSE(to_double(""));
}

}  // namespace

namespace {

// What came instead of JSON, told apart so that a user can be told: nothing, a document cut off, other
// text, or JSON beyond the limits; the reason in Chinese, never a parser's error number.
TEST(JsonRefusal, SaysWhatCameInsteadOfJson) {
    using getdata::json::Refusal;
    const struct {
        std::string text;
        Refusal refusal;
        const char* error;
    } cases[] = {
        {"", Refusal::empty, "没有内容"},
        {" \r\n\t", Refusal::empty, "没有内容"},
        {"\xEF\xBB\xBF", Refusal::empty, "没有内容"},
        {R"({"data":[{"goodsId":1})", Refusal::cut_short, "内容在第 22 字节处中断，JSON 不完整"},
        {R"({"msg":"服务)", Refusal::cut_short, "内容在第 14 字节处中断，JSON 不完整"},
        {"[1,", Refusal::cut_short, "内容在第 3 字节处中断，JSON 不完整"},
        {"<html>", Refusal::syntax, "第 0 字节处格式错误：不是有效的值"},
        {R"({"a" 1})", Refusal::syntax, "第 5 字节处格式错误：成员名后缺少冒号"},
        {"[1 2]", Refusal::syntax, "第 3 字节处格式错误：数组中缺少逗号或右方括号"},
        {"{} x", Refusal::syntax, "第 3 字节处格式错误：值之后还有内容"},
        {std::string("{}\0x", 4), Refusal::syntax, "第 2 字节处格式错误：值之后还有内容"},
        {std::string(100, '['), Refusal::limit, "嵌套层数超过上限"},
        {"{}", Refusal::none, ""},
    };
    for (const auto& c : cases) {
        const auto r = getdata::json::parse(c.text);
        EXPECT_EQ(r.refusal, c.refusal) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.value.has_value(), c.refusal == Refusal::none) << c.text;
    }
}

}  // namespace
