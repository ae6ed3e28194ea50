// The command line's value checks, called directly: what each accepts, what it turns it into, what it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>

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

TEST(ParseServiceUrl, HttpOrHttpsWithAHost) {
    const struct {
        const char* text;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"http://127.0.0.1:18600", "http://127.0.0.1:18600"},
        {"http://127.0.0.1:18600/", "http://127.0.0.1:18600"},
        {"https://union.example.com//", "https://union.example.com"},
        {"http://127.0.0.1/api", "http://127.0.0.1/api"},
        {"http://", nullptr},
        {"http:///path", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"127.0.0.1:18600", nullptr},
        {"HTTP//127.0.0.1", nullptr},
        {"http://127.0.0.1 :1", nullptr},
        {"http://127.0.0.1/?q=1", nullptr},
        {"http://127.0.0.1/#x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = cli::parse_service_url(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.value) << c.text;
        } else {
            ASSERT_TRUE(got.value) << c.text << ": " << got.error;
            EXPECT_EQ(*got.value, c.expected);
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

TEST(ParseFormat, OnlyTheThreeFormats) {
    for (const char* ok : {"table", "json", "csv"})
        EXPECT_EQ(cli::parse_format(ok).value, std::string(ok));
    for (const char* bad : {"", "JSON", "xml", "tsv", "json "})
        EXPECT_FALSE(cli::parse_format(bad).value) << bad;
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
