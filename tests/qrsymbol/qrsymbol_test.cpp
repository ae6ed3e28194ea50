// The module matrix: its size for the texts a publisher meets, where the symbol sits inside the quiet zone,
// the gray picture drawn from it, and each way the encoder refuses a text told apart.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qrsymbol/qrsymbol.h"

namespace {

using qrsymbol::Failure;

// Link-like texts of exactly n bytes. Lower-case letters leave the encoder no denser mode than 8-bit.
std::string link_of_length(std::size_t n) {
    std::string link("https://item.example.cn/");
    link.resize(n, 'a');
    return link;
}

struct SizeCase {
    const char* name;
    std::string text;
    int min_version, max_version;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class SymbolSize : public testing::TestWithParam<SizeCase> {};

TEST_P(SymbolSize, GrowsFromVersionFourAsFarAsTheTextNeeds) {
    const SizeCase& c = GetParam();
    const qrsymbol::Encoded e = qrsymbol::encode(c.text);
    ASSERT_TRUE(e.matrix.has_value());
    const qrsymbol::Matrix& m = *e.matrix;
    EXPECT_GE(m.version(), c.min_version);
    EXPECT_LE(m.version(), c.max_version);
    EXPECT_EQ(m.width, 17 + 4 * m.version());
    EXPECT_EQ(m.modules.size(), static_cast<std::size_t>(m.width) * m.width);
    EXPECT_EQ(m.side(), m.width + 8);
    EXPECT_EQ(m.pixel_side(), (25 + 4 * m.version()) * 12);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SymbolSize,
    testing::Values(SizeCase{"one_character", "a", 4, 4}, SizeCase{"link_of_30", link_of_length(30), 4, 4},
                    SizeCase{"link_of_200", link_of_length(200), 5, 39},
                    SizeCase{"chinese_and_reserved", "https://s.click.taobao.com/t?e=无线鼠标&q=100%好评?", 4,
                             4},
                    SizeCase{"longest_that_fits", link_of_length(qrsymbol::max_text_bytes), 40, 40}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(SymbolSize, ThirtyCharacterLinkMakesA492PixelPicture) {
    const qrsymbol::Encoded e = qrsymbol::encode(link_of_length(30));
    ASSERT_TRUE(e.matrix.has_value());
    EXPECT_EQ(e.matrix->pixel_side(), 492);
}

// Picture coordinates include the quiet zone: the finder patterns' corners sit 4 modules in from three
// corners, and nothing in the zone or beyond the picture is dark.
TEST(SymbolPlace, FindersInsideALightQuietZone) {
    const qrsymbol::Encoded e = qrsymbol::encode(link_of_length(30));
    ASSERT_TRUE(e.matrix.has_value());
    const qrsymbol::Matrix& m = *e.matrix;
    const int last = m.side() - 1;
    for (int i = -1; i <= m.side(); ++i) {
        for (int edge : {-1, 0, 3, last - 3, last, last + 1}) {
            EXPECT_FALSE(m.dark(i, edge)) << i << "," << edge;
            EXPECT_FALSE(m.dark(edge, i)) << edge << "," << i;
        }
    }
    // Each finder: a dark ring 7 modules across, a light ring inside it, a dark 3-by-3 core.
    for (auto [x0, y0] : {std::pair{4, 4}, std::pair{last - 10, 4}, std::pair{4, last - 10}}) {
        EXPECT_TRUE(m.dark(x0, y0));
        EXPECT_TRUE(m.dark(x0 + 6, y0 + 6));
        EXPECT_FALSE(m.dark(x0 + 1, y0 + 1));
        EXPECT_TRUE(m.dark(x0 + 3, y0 + 3));
    }
    EXPECT_FALSE(m.dark(4 + 7, 4));  // the separator right of the top-left finder
}

// Rows may be wider than the picture (an image's padded scanlines): every pixel takes its module's shade and
// the padding stays as it was.
TEST(GrayPicture, EachPixelTakesItsModulesShadeAndPaddingIsLeftAlone) {
    const qrsymbol::Encoded e = qrsymbol::encode(link_of_length(30));
    ASSERT_TRUE(e.matrix.has_value());
    const qrsymbol::Matrix& m = *e.matrix;
    const int side = m.pixel_side();
    const std::size_t stride = side + 3;
    std::vector<unsigned char> pixels(stride * side, 7);
    qrsymbol::draw_gray(m, pixels.data(), stride);
    int wrong = 0, padding_touched = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < static_cast<int>(stride); ++x) {
            const unsigned char p = pixels[y * stride + x];
            if (x >= side) {
                padding_touched += p != 7;
            } else {
                wrong += p != (m.dark(x / 12, y / 12) ? 0 : 255);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(padding_touched, 0);
}

struct RefusalCase {
    const char* name;
    std::string text;
    Failure failure;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesItsCause) {
    const qrsymbol::Encoded e = qrsymbol::encode(GetParam().text);
    EXPECT_FALSE(e.matrix.has_value());
    EXPECT_EQ(e.failure, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Refusal,
    testing::Values(RefusalCase{"empty", "", Failure::empty_text},
                    RefusalCase{"nul_inside", std::string("https://a.cn/\0x", 15), Failure::nul_byte},
                    RefusalCase{"nul_at_the_end", std::string("abc\0", 4), Failure::nul_byte},
                    RefusalCase{"one_byte_more_than_fits", link_of_length(qrsymbol::max_text_bytes + 1),
                                Failure::too_long},
                    RefusalCase{"far_too_long", link_of_length(100000), Failure::too_long},
                    RefusalCase{"one_digit_more_than_fits", std::string(qrsymbol::max_text_digits + 1, '7'),
                                Failure::too_long},
                    RefusalCase{"one_capital_more_than_fits",
                                std::string(qrsymbol::max_text_alphanumeric + 1, 'A'), Failure::too_long}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The capacities the refusal names are those of the encoder: the longest text of each kind still fits.
TEST(Capacity, TheLongestTextOfEachKindFits) {
    for (const std::string& text :
         {link_of_length(qrsymbol::max_text_bytes), std::string(qrsymbol::max_text_digits, '7'),
          std::string(qrsymbol::max_text_alphanumeric, 'A')}) {
        const qrsymbol::Encoded e = qrsymbol::encode(text);
        ASSERT_TRUE(e.matrix.has_value()) << text.size();
        EXPECT_EQ(e.matrix->version(), 40) << text.size();
    }
    const std::string why = qrsymbol::failure_text(Failure::too_long);
    for (const char* number : {"2331 字节", "5596 位", "3391 个字符"})
        EXPECT_NE(why.find(number), std::string::npos) << why;
}

}  // namespace
