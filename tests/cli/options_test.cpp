// The command line's value checks, called directly: what each accepts, what it turns it into, what it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "mihuotong/config.h"
#include "options.h"

namespace {

using getdata::Platform;

TEST(ParsePlatforms, KeepsTheGivenOrderAndRefusesBadLists) {
    const struct {
        const char* text;
        std::vector<Platform> expected;  // empty: refused
    } cases[] = {
        {"jd", {Platform::Jd}},
        {"douyin,taobao,jd", {Platform::Douyin, Platform::Taobao, Platform::Jd}},
        {"jd,pdd,taobao,vip,douyin",
         {Platform::Jd, Platform::Pdd, Platform::Taobao, Platform::Vip, Platform::Douyin}},
        {"", {}},
        {"jd,", {}},
        {",jd", {}},
        {"jd,,pdd", {}},
        {"jd,jd", {}},
        {"JD", {}},
        {" jd", {}},
        {"tb", {}},
        {"京东", {}},
    };
    for (const auto& c : cases) {
        const auto got = cli::parse_platforms(c.text);
        if (c.expected.empty()) {
            EXPECT_FALSE(got.value) << c.text;
            EXPECT_FALSE(got.error.empty()) << c.text;
        } else {
            ASSERT_TRUE(got.value) << c.text << ": " << got.error;
            EXPECT_EQ(*got.value, c.expected) << c.text;
        }
    }
}

TEST(ParseBounded, AcceptsIntegersInRangeOnly) {
    const struct {
        const char* text;
        long long min, max;
        std::optional<long long> expected;
    } cases[] = {
        {"1", 1, 100, 1},
        {"100", 1, 100, 100},
        {"+7", 1, 100, 7},
        {"9223372036854775807", 1, LLONG_MAX, LLONG_MAX},
        {"0", 1, 100, std::nullopt},
        {"101", 1, 100, std::nullopt},
        {"-1", 1, 100, std::nullopt},
        {"9223372036854775808", 1, LLONG_MAX, std::nullopt},
        {"", 1, 100, std::nullopt},
        {"+", 1, 100, std::nullopt},
        {"1.5", 1, 100, std::nullopt},
        {"2x", 1, 100, std::nullopt},
        {" 2", 1, 100, std::nullopt},
        {"0x10", 1, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = cli::parse_bounded(c.text, c.min, c.max, "页码");
        EXPECT_EQ(got.value, c.expected) << c.text;
        EXPECT_EQ(got.error.empty(), c.expected.has_value()) << c.text;
    }
    // Each refusal names what was wrong with the number.
    const struct {
        const char* text;
        long long min, max;
        const char* error;
    } refusals[] = {
        {"99999999999999999999", 1, LLONG_MAX,
         "页码太大（最大为 9223372036854775807），收到 “99999999999999999999”"},
        {"101", 1, 100, "页码太大（最大为 100），收到 “101”"},
        {"0", 1, LLONG_MAX, "页码太小（不小于 1），收到 “0”"},
        {"-99999999999999999999", 1, 100, "页码太小（1 到 100），收到 “-99999999999999999999”"},
        {"1.5", 1, 100, "页码必须是整数（1 到 100），收到 “1.5”"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(cli::parse_bounded(r.text, r.min, r.max, "页码").error, r.error);
}

TEST(ParseDigits, ExactlyTheNumberOfAsciiDigits) {
    const struct {
        const char* text;
        std::size_t n;
        bool ok;
    } cases[] = {
        {"123456", 6, true},   {"000000", 6, true},    {"12345", 6, false},
        {"1234567", 6, false}, {"12345a", 6, false},   {"-12345", 6, false},
        {"", 4, false},        {"１２３４", 4, false}, {"1234", 4, true},
    };
    for (const auto& c : cases) {
        const auto got = cli::parse_digits(c.text, c.n, "站点编号");
        EXPECT_EQ(got.value.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*got.value, c.text);
        }
    }
}

// Scheme, host and at most one port, nothing after them but slashes: the request paths follow the address,
// so an address that could not take them is refused when it is read, with the reason.
TEST(ParseServiceUrl, SchemeHostAndOnePort) {
    const struct {
        const char* text;
        const char* expected;  // the address, or the reason it is refused
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:18600", "http://127.0.0.1:18600", true},
        {"http://127.0.0.1:18600/", "http://127.0.0.1:18600", true},
        {"https://union.example.com//", "https://union.example.com", true},
        {"http://[::1]:8080", "http://[::1]:8080", true},
        {"http://[::1]", "http://[::1]", true},
        {"http://localhost:1", "http://localhost:1", true},
        {"http://h:65535", "http://h:65535", true},
        {"http://h:99999", "服务地址的端口必须是 1 到 65535 的整数", false},
        {"http://h:0", "服务地址的端口必须是 1 到 65535 的整数", false},
        {"http://h:", "服务地址的端口必须是 1 到 65535 的整数", false},
        {"http://h:+80", "服务地址的端口必须是 1 到 65535 的整数", false},
        {"http://h:1:2", "服务地址只能有一个端口", false},
        {"http://h/path", "服务地址只能有协议、主机名和端口，不能带路径、查询或片段（“/path”）", false},
        {"http://127.0.0.1/api/", "服务地址只能有协议、主机名和端口，不能带路径、查询或片段（“/api/”）",
         false},
        {"http://127.0.0.1/?q=1", "服务地址只能有协议、主机名和端口，不能带路径、查询或片段（“/?q=1”）",
         false},
        {"http://127.0.0.1#x", "服务地址只能有协议、主机名和端口，不能带路径、查询或片段（“#x”）", false},
        {"http://user:pw@h", "服务地址不能带用户名或密码", false},
        {"http://[::1", "服务地址的 IPv6 地址缺少“]”", false},
        {"http://[::1]x", "服务地址的 IPv6 地址后只能跟端口", false},
        {"http://", "服务地址缺少主机名", false},
        {"http:///path", "服务地址只能有协议、主机名和端口，不能带路径、查询或片段（“/path”）", false},
        {"http://:80", "服务地址缺少主机名", false},
        {"ftp://127.0.0.1", "服务地址必须以 http:// 或 https:// 开头", false},
        {"127.0.0.1:18600", "服务地址必须以 http:// 或 https:// 开头", false},
        {"HTTP//127.0.0.1", "服务地址必须以 http:// 或 https:// 开头", false},
        {"http://127.0.0.1 :1", "服务地址中不能有空白或控制字符", false},
        {"", "服务地址必须以 http:// 或 https:// 开头", false},
    };
    for (const auto& c : cases) {
        const auto got = cli::parse_service_url(c.text);
        if (c.ok) {
            ASSERT_TRUE(got.value) << c.text << ": " << got.error;
            EXPECT_EQ(*got.value, c.expected);
        } else {
            EXPECT_FALSE(got.value) << c.text;
            EXPECT_EQ(got.error, std::string(c.expected) + "，例如 " + mihuotong::config::service_url +
                                     "，收到 “" + c.text + "”")
                << c.text;
        }
    }
}

TEST(ParseResolve, HostPortAndAddressesAsCurlTakesThem) {
    const struct {
        const char* text;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"u.jd.com:443:127.0.0.1", "u.jd.com:443:127.0.0.1"},
        {"U.JD.COM:0443:127.0.0.1,10.0.0.2", "U.JD.COM:443:127.0.0.1,10.0.0.2"},
        {"union.example:8443:[::1]", "union.example:8443:[::1]"},
        {"union.example:8443:::1,[fe80::2]", "union.example:8443:::1,[fe80::2]"},
        {"u.jd.com:443", nullptr},
        {"u.jd.com", nullptr},
        {":443:127.0.0.1", nullptr},
        {"u jd:443:127.0.0.1", nullptr},
        {"u.jd.com:0:127.0.0.1", nullptr},
        {"u.jd.com:65536:127.0.0.1", nullptr},
        {"u.jd.com:+443:127.0.0.1", nullptr},
        {"u.jd.com:https:127.0.0.1", nullptr},
        {"u.jd.com:443:", nullptr},
        {"u.jd.com:443:localhost", nullptr},
        {"u.jd.com:443:127.0.0.1,", nullptr},
        {"u.jd.com:443:127.0.0.256", nullptr},
        {"u.jd.com:443:[127.0.0.1", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = cli::parse_resolve(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.value) << c.text;
            EXPECT_EQ(got.error.rfind("--resolve 的取值应为“主机:端口:地址”", 0), 0u) << got.error;
        } else {
            ASSERT_TRUE(got.value) << c.text << ": " << got.error;
            EXPECT_EQ(*got.value, c.expected);
        }
    }
}

TEST(ParseResolve, AHostLongerThanAnyNameIsRefusedAtOnce) {
    EXPECT_TRUE(cli::parse_resolve(std::string(253, 'a') + ":443:127.0.0.1").value);
    const auto got = cli::parse_resolve(std::string(100000, 'a') + ":443:127.0.0.1");
    EXPECT_FALSE(got.value);
    EXPECT_EQ(got.error, "--resolve 的主机名太长：最多 253 个字符，收到 100000 个");
}

TEST(ParseFormat, OnlyTheThreeFormats) {
    for (const char* ok : {"table", "json", "csv"})
        EXPECT_EQ(cli::parse_format(ok).value, std::string(ok));
    for (const char* bad : {"", "JSON", "xml", "tsv", "json ", "text"})
        EXPECT_FALSE(cli::parse_format(bad).value) << bad;
}

// Product rows have share texts; the rows of a conversion do not.
TEST(ParseFormat, ProductRowsAlsoAsShareTexts) {
    for (const char* ok : {"table", "json", "csv", "text"})
        EXPECT_EQ(cli::parse_product_format(ok).value, std::string(ok));
    for (const char* bad : {"", "TEXT", "txt", "text "})
        EXPECT_FALSE(cli::parse_product_format(bad).value) << bad;
    EXPECT_NE(cli::parse_product_format("xml").error.find("text"), std::string::npos);
}

// The checks as CLI11 sees them: a refused value gives the check's reason, an accepted one is handed on in
// the canonical form that the option's type reads.
TEST(Validators, RefuseWithTheReasonOrHandOnTheCanonicalText) {
    const struct {
        const char* name;
        CLI::Validator validator;
        std::string in;
        std::optional<std::string> out;  // empty: refused
    } cases[] = {
        {"leading zeros are no octal", cli::bounded(1, 100, "页码"), "010", "10"},
        {"plus sign", cli::bounded(1, 100, "页码"), "+7", "7"},
        {"below the range", cli::bounded(1, 100, "页码"), "0", std::nullopt},
        {"hexadecimal", cli::bounded(1, 100, "页码"), "0x10", std::nullopt},
        {"digits kept as text", cli::digits(4, "站点编号"), "0718", "0718"},
        {"too few digits", cli::digits(4, "站点编号"), "718", std::nullopt},
        {"trailing slashes", cli::service_url(), "http://127.0.0.1:18600//", "http://127.0.0.1:18600"},
        {"not http", cli::service_url(), "ftp://127.0.0.1", std::nullopt},
        {"platform list", cli::platform_list(), "douyin,jd", "douyin,jd"},
        {"repeated platform", cli::platform_list(), "jd,jd", std::nullopt},
        {"featured platform", cli::featured_platform(), "vip", "vip"},
        {"douyin has no featured list", cli::featured_platform(), "douyin", std::nullopt},
        {"one featured platform only", cli::featured_platform(), "jd,pdd", std::nullopt},
        {"unknown featured platform", cli::featured_platform(), "amazon", std::nullopt},
        {"format", cli::output_format(), "csv", "csv"},
        {"unknown format", cli::output_format(), "xml", std::nullopt},
        {"share texts of products", cli::product_output_format(), "text", "text"},
        {"share texts of conversions", cli::output_format(), "text", std::nullopt},
        {"keyword kept as typed", cli::non_empty("搜索关键词"), " 手机 ", " 手机 "},
        {"empty keyword", cli::non_empty("搜索关键词"), "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = c.in;
        const std::string error = c.validator(value);
        if (c.out) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(value, *c.out);
        } else {
            // A reason for people, in Chinese: it holds characters beyond ASCII.
            EXPECT_TRUE(std::any_of(error.begin(), error.end(), [](char ch) { return (ch & 0x80) != 0; }))
                << error;
        }
    }
}

}  // namespace
