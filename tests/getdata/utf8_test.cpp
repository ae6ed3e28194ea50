// The one UTF-8 reader of the program: what a character is, and what becomes of bytes that are none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "getdata/utf8.h"

namespace {

using getdata::utf8::decode;

struct Step {
    char32_t cp;
    std::size_t size;
    bool valid;
};

std::vector<Step> steps(const std::string& s) {
    std::vector<Step> out;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto d = decode(s, pos);
        out.push_back({d.cp, d.size, d.valid});
        pos += d.size;
    }
    return out;
}

bool operator==(const Step& a, const Step& b) {
    return a.cp == b.cp && a.size == b.size && a.valid == b.valid;
}

TEST(Utf8Decode, CharactersAndMaximalIllFormedSubparts) {
    const Step bad1{0xFFFD, 1, false};
    const struct {
        std::string in;
        std::vector<Step> out;
    } cases[] = {
        {"a", {{'a', 1, true}}},
        {std::string("\0", 1), {{0, 1, true}}},
        {"\xC3\xA9", {{0xE9, 2, true}}},
        {"\xE6\x89\x8B", {{0x624B, 3, true}}},
        {"\xED\x9F\xBF", {{0xD7FF, 3, true}}},
        {"\xEF\xBF\xBD", {{0xFFFD, 3, true}}},
        {"\xF0\x9F\x98\x80", {{0x1F600, 4, true}}},
        {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}},
        {"\xE6\x89", {{0xFFFD, 2, false}}},
        {"\xE6\x89x", {{0xFFFD, 2, false}, {'x', 1, true}}},
        {"\xC0\xAF", {bad1, bad1}},
        {"\xED\xA0\x80", {bad1, bad1, bad1}},
        {"\xF4\x90\x80\x80", {bad1, bad1, bad1, bad1}},
        {"\xF0\x9F\x98", {{0xFFFD, 3, false}}},
        {"\x80\xFF", {bad1, bad1}},
    };
    for (const auto& c : cases) {
        const auto got = steps(c.in);
        ASSERT_EQ(got.size(), c.out.size()) << c.in;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i] == c.out[i])
                << c.in << " step " << i << ": U+" << std::hex << got[i].cp << " size " << got[i].size;
        }
    }
}

TEST(Utf8Repair, ValidTextStaysAndEachBadSubpartBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    // Long ASCII runs around the bad bytes, so the eight-at-a-time path is crossed too.
    const std::string ascii(19, 'a');
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {ascii, ascii},
        {ascii + "手机" + ascii, ascii + "手机" + ascii},
        {ascii + "\xFF" + ascii, ascii + r + ascii},
        {"\xFF" + ascii + "\xE6\x89", r + ascii + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getdata::utf8::replace_invalid(c.in), c.out) << c.in;
        EXPECT_EQ(getdata::utf8::valid(c.in), c.in == c.out) << c.in;
        EXPECT_TRUE(getdata::utf8::valid(c.out)) << c.out;
    }
}

TEST(Utf8Repair, ReplacesEachIllFormedSubpart) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"abc", "abc"},
        {"手机😀", "手机😀"},
        {"\xC3\x28", r + "("},                // missing continuation
        {"\xC0\xAF", r + r},                  // overlong slash
        {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xE6\x89", r},                      // cut at the end
        {"\xE6\x89"
         "a",
         r + "a"},            // cut before ASCII
        {"\x80\x80", r + r},  // stray continuations
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getdata::utf8::replace_invalid(c.in), c.out) << c.in;
    }
}

// Control characters as escapes, the others as they are; those kept stay raw.
TEST(Utf8Escape, ControlCharactersShowAsEscapes) {
    const struct {
        std::string text, kept, shown;
    } cases[] = {
        {"plain 中文", "", "plain 中文"},
        {"\x1b]0;title\x07", "", "\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "", "a\\x00b"},
        {"line\nbreak\ttab", "", "line\\x0abreak\\x09tab"},
        {"line\nbreak\ttab", "\t\n", "line\nbreak\ttab"},
        {"del\x7f c1\xC2\x9B", "", "del\\x7f c1\\u009b"},
        {"bad\xFF", "", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getdata::utf8::escape_controls(c.text, c.kept), c.shown) << c.shown;
}

}  // namespace
