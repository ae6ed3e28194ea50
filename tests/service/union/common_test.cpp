// What every platform's calls are made of: exact money, the signed string, the encodings and the clock.
#include <gtest/gtest.h>

#include "json_read.h"
#include "money.h"
#include "signing.h"

namespace {

using namespace mihuotong::service::union_api;

TEST(Money, YuanTextIsExact) {
    const struct {
        const char* text;
        const char* as_text;  // nullptr: refused
    } cases[] = {
        {"1999.00", "1999.00"}, {"19.9", "19.90"},    {"0.01", "0.01"},
        {" 7 ", "7.00"},        {"3.1415", "3.1415"}, {"-2.5", "-2.50"},
        {"0.1000", "0.10"},     {"1.23456", nullptr}, {"1e3", nullptr},
        {"", nullptr},          {".5", nullptr},      {"5.", nullptr},
        {"12a", nullptr},       {"NaN", nullptr},     {"99999999999999", nullptr},
    };
    for (const auto& c : cases) {
        const auto m = Money::from_yuan_text(c.text);
        if (c.as_text == nullptr) {
            EXPECT_FALSE(m) << c.text;
        } else {
            ASSERT_TRUE(m) << c.text;
            EXPECT_EQ(m->text(), c.as_text) << c.text;
        }
    }
}

TEST(Money, FenBecomeYuanWithoutRounding) {
    EXPECT_EQ(Money::from_fen(1999)->text(), "19.99");
    EXPECT_EQ(Money::from_fen(5)->text(), "0.05");
    EXPECT_EQ(Money::from_fen_text("2380")->text(), "23.80");
    EXPECT_FALSE(Money::from_fen_text("23.8"));
    // 0.1 + 0.2 in binary is not 0.3; in fen it is.
    EXPECT_EQ((*Money::from_yuan_text("0.1") + *Money::from_yuan_text("0.2")).text(), "0.30");
}

TEST(Money, CouponNeverMakesAPriceNegativeOrHigher) {
    const Money price = *Money::from_yuan_text("10.00");
    EXPECT_EQ(after_coupon(price, Money::from_yuan_text("3")).text(), "7.00");
    EXPECT_EQ(after_coupon(price, Money::from_yuan_text("30")).text(), "0.00");
    EXPECT_EQ(after_coupon(price, Money::from_yuan_text("-3")).text(), "10.00");
    EXPECT_EQ(after_coupon(price, std::nullopt).text(), "10.00");
}

// Taobao's worked example (doc 101617), signed with `sign_method`.
Params taobao_example(const char* sign_method) {
    return {
        {"method", "taobao.item.seller.get"},
        {"app_key", "12345678"},
        {"session", "test"},
        {"timestamp", "2016-01-01 12:00:00"},
        {"format", "json"},
        {"v", "2.0"},
        {"sign_method", sign_method},
        {"fields", "num_iid,title,nick,price,num"},
        {"num_iid", "11223344"},
    };
}

// MD5: the sorted name+value string wrapped in the secret, upper case; the sign itself and empty values left
// out.
TEST(Signing, SortedPairsReproduceTheDocumentedExample) {
    Params params = taobao_example("md5");
    params.emplace_back("sign", "left out");
    params.emplace_back("empty", "");
    const std::string pairs = sorted_pairs(params);
    EXPECT_EQ(pairs,
              "app_key12345678fieldsnum_iid,title,nick,price,numformatjsonmethodtaobao.item.seller.getnum_iid"
              "11223344sessiontestsign_methodmd5timestamp2016-01-01 12:00:00v2.0");
    EXPECT_EQ(upper(md5_hex("helloworld" + pairs + "helloworld")), "66987CB115214E59E6EC978214934FB8");
}

// HMAC-MD5 of the same sorted string, keyed with the secret.
TEST(Signing, HmacOverTheDocumentedExample) {
    EXPECT_EQ(upper(hmac_md5_hex("helloworld", sorted_pairs(taobao_example("hmac")))),
              "D56D7858309C31B6251083A874D48273");
}

TEST(Signing, DigestsAgreeWithKnownValues) {
    // RFC 1321 and RFC 2202 / 4231 test vectors.
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hmac_md5_hex("Jefe", "what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Signing, FormEncodingAndBeijingTime) {
    EXPECT_EQ(form_encode({{"q", "手机 壳"}, {"a&b", "1=2"}}),
              "q=%E6%89%8B%E6%9C%BA%20%E5%A3%B3&a%26b=1%3D2");
    EXPECT_EQ(beijing_time(0), "1970-01-01 08:00:00");
    EXPECT_EQ(beijing_time(1451620800), "2016-01-01 12:00:00");
}

TEST(JsonRead, IntegersStayExactAndAddressesBecomeHttps) {
    rapidjson::Document doc;
    std::string why;
    ASSERT_TRUE(parse_json(R"({"a":{"id":3512345678901234567,"p":19.9,"s":"2380"}})", doc, why)) << why;
    EXPECT_EQ(*text_of(find(doc, {"a", "id"})), "3512345678901234567");
    EXPECT_EQ(yuan_of(find(doc, {"a", "p"}))->text(), "19.90");
    EXPECT_EQ(fen_of(find(doc, {"a", "s"}))->text(), "23.80");
    EXPECT_EQ(find(doc, {"a", "id", "x"}), nullptr);
    EXPECT_EQ(find(doc, {"b"}), nullptr);
    EXPECT_EQ(https_address("//img.alicdn.com/a.jpg"), "https://img.alicdn.com/a.jpg");
    EXPECT_EQ(https_address("http://x.example/a"), "https://x.example/a");
    // Nesting far deeper than any answer neither crashes nor is taken for an answer.
    EXPECT_FALSE(parse_json(std::string(100000, '['), doc, why));
}

TEST(JsonRead, RowsOfAListLeaveOutWhatIsNoProduct) {
    rapidjson::Document doc;
    std::string why;
    ASSERT_TRUE(
        parse_json(R"({"list":[{"id":"1"},7,{"x":1},{"id":"2"}],"null":null,"object":{}})", doc, why));
    const auto by_id = [](const rapidjson::Value& v, Row& row) {
        row.goods_id = text_of(find(v, {"id"})).value_or("");
        return !row.goods_id.empty();
    };
    std::vector<Row> rows;
    ASSERT_TRUE(rows_of(find(doc, {"list"}), by_id, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].goods_id, "2");
    rows.clear();
    EXPECT_TRUE(rows_of(find(doc, {"absent"}), by_id, rows));
    EXPECT_TRUE(rows_of(find(doc, {"null"}), by_id, rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(rows_of(find(doc, {"object"}), by_id, rows));
}

TEST(JsonRead, AnAnswerThatIsNotJsonIsMalformedWithAShortReason) {
    rapidjson::Document doc;
    Error error;
    EXPECT_TRUE(parse_answer(R"({"ok":1})", doc, error));
    for (const std::string& body :
         {std::string("<html>502</html>"), std::string(), std::string(100000, '{')}) {
        error = {};
        error.kind = ErrorKind::refused;
        EXPECT_FALSE(parse_answer(body, doc, error)) << body.substr(0, 20);
        EXPECT_EQ(error.kind, ErrorKind::malformed);
        EXPECT_EQ(error.message.rfind("not JSON: ", 0), 0u) << error.message;
        EXPECT_LT(error.message.size(), 120u);
    }
}

TEST(Keys, TextOfAKeyAndGoodsIdsOfRows) {
    const Keys keys = {{"pid", "1_2"}};
    EXPECT_EQ(key_value(keys, "pid"), "1_2");
    EXPECT_EQ(key_value(keys, "chan_tag"), "");
    Row a, b;
    a.goods_id = "x";
    b.goods_id = "9007199254740993";
    EXPECT_EQ(goods_ids({&a, &b}), (std::vector<std::string>{"x", "9007199254740993"}));
    EXPECT_TRUE(goods_ids({}).empty());
}

}  // namespace
