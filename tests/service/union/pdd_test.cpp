// Pinduoduo's calls against its documents: the worked signing example, the parameters of each call, the
// answers' mapping (fen, coupons, addresses, the page's search_id), the error answers, and a round trip
// through the loopback fake.
#include <gtest/gtest.h>

#include <string>

#include "api.h"
#include "fake_base.h"
#include "platform_fake_test.h"
#include "signing.h"

namespace mihuotong::service::union_api {
// The tests hold one Api to account from both sides: the calls it builds are decoded from their
// form bodies and compared field by field with the sign recomputed, and literal JSON answers go
// through its parsers to be compared as rows, links or errors. The last two tests join the sides
// by sending built calls to a loopback fake and parsing what comes back. A search answer's
// search_id is kept in Page::link_hint, and the link call for those rows takes it from there, so a
// page has to be parsed before its links are asked for.
std::string pdd_sign(const std::string& secret, const Params& params);
}

namespace {

using namespace mihuotong::service::union_api;
using union_fakes::decode_form;
using union_fakes::param;
using union_fakes::row_with;

// No custom_parameters here, so calls made with these keys must not carry that field. The fake
// states the same three values in its keys_toml(), which lets a test change one value and know
// that nothing else differs.
const Keys keys = {
    {"client_id", "demoPddClient"}, {"client_secret", "testPddSecret"}, {"pid", "12345678_987654321"}};

// Null when the platform is not registered or has no maker, so the tests assert the result before
// using it.
std::unique_ptr<Api> make_api(const Keys& k = keys) {
    const Platform* p = find_platform("pdd");
    return p != nullptr && p->make ? p->make(k) : nullptr;
}

// A fixed clock makes the timestamp field, and with it the sign, predictable.
Context at(std::int64_t now) {
    Context c;
    c.now = now;
    return c;
}

TEST(PddSigning, OfficialWorkedExample) {
    // The pairs are deliberately not in name order: the digest is taken over sorted pairs with the
    // secret at both ends, so it comes out right only if pdd_sign sorts them itself.
    const Params params = {{"type", "pdd.order.number.list.get"},
                           {"client_id", "1"},
                           {"data_type", "XML"},
                           {"order_status", "1"},
                           {"page", "1"},
                           {"page_size", "10"},
                           {"timestamp", "1480411125"},
                           {"access_token", "asx58284b9kv0r716s4ureri11698r0d17038"}};
    EXPECT_EQ(pdd_sign("testSecret", params), "E4FD10D2E331313651AC3C1047C0DFED");
    // The sign parameter itself and empty values are not signed.
    Params with_sign = params;
    // Only these two pairs are added to the same parameters, so an unchanged digest shows that
    // both were skipped.
    with_sign.emplace_back("sign", "X");
    with_sign.emplace_back("empty", "");
    EXPECT_EQ(pdd_sign("testSecret", with_sign), "E4FD10D2E331313651AC3C1047C0DFED");
}

TEST(PddPlatform, KeysGatewayAndLimits) {
    const Platform* p = find_platform("pdd");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->default_gateway, "https://gw-api.pinduoduo.com/api/router");
    // Fatal on a mismatch, because the checks below index all four entries.
    ASSERT_EQ(p->keys.size(), 4u);
    EXPECT_STREQ(p->keys[0].name, "client_id");
    EXPECT_STREQ(p->keys[1].name, "client_secret");
    EXPECT_TRUE(p->keys[1].secret);
    EXPECT_STREQ(p->keys[2].name, "pid");
    EXPECT_STREQ(p->keys[3].name, "custom_parameters");
    EXPECT_FALSE(p->keys[3].required);
    // client_secret is the one key marked secret; the other three must stay unmarked.
    EXPECT_FALSE(p->keys[0].secret || p->keys[2].secret || p->keys[3].secret);
    const auto api = make_api();
    ASSERT_TRUE(api);
    EXPECT_EQ(api->link_calls(), LinkCalls::batch);
    EXPECT_EQ(api->batch_max(), 20u);
    EXPECT_EQ(api->max_page_size(), 100);
}

TEST(PddCalls, ParametersOfEachCall) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    const Context c = at(1700000000);
    // The quote in the second id checks the JSON escaping: E9H2"x has to appear in goods_sign_list
    // as E9H2\"x.
    const Row a = row_with("c9r2omogKFFAc7WBwvbZU1ikIb16_J3CTa8HNN"), b = row_with("E9H2\"x");
    Page page;
    // This hint must come out as search_id. The page without one must leave the parameter out
    // altogether, not send it empty.
    page.link_hint = "sid-1";
    Page no_hint;
    // The order of each expected list counts, since it is compared as a sequence. The keyword
    // holds a space, &, = and + to exercise the form encoding. The flag of convert_call picks the
    // route: false sends a goods sign to the batch link method under p_id, true wraps a numeric id
    // in a source_url for another method that calls the same value pid. Featured pages become an
    // offset: page 3 of 20 gives (3 - 1) * 20 = 40.
    const struct {
        const char* what;
        Call call;
        Params expected;  // besides type, client_id, timestamp, data_type and sign
        const char* type;
    } cases[] = {
        {"search",
         api->search_call({"连衣裙 夏 &=+", 2, 20}, c),
         {{"keyword", "连衣裙 夏 &=+"}, {"pid", "12345678_987654321"}, {"page", "2"}, {"page_size", "20"}},
         "pdd.ddk.goods.search"},
        {"links with the search id",
         api->links_call({&a, &b}, page, c),
         {{"p_id", "12345678_987654321"},
          {"goods_sign_list", R"(["c9r2omogKFFAc7WBwvbZU1ikIb16_J3CTa8HNN","E9H2\"x"])"},
          {"search_id", "sid-1"},
          {"generate_short_url", "true"}},
         "pdd.ddk.goods.promotion.url.generate"},
        {"links without one",
         api->links_call({&a}, no_hint, c),
         {{"p_id", "12345678_987654321"},
          {"goods_sign_list", R"(["c9r2omogKFFAc7WBwvbZU1ikIb16_J3CTa8HNN"])"},
          {"generate_short_url", "true"}},
         "pdd.ddk.goods.promotion.url.generate"},
        {"a goods sign",
         api->convert_call("E9H2lMlwEGhijFwRwfDc9zRdWtEwQSlamA_JZrHPkea4", false, c),
         {{"p_id", "12345678_987654321"},
          {"goods_sign_list", R"(["E9H2lMlwEGhijFwRwfDc9zRdWtEwQSlamA_JZrHPkea4"])"},
          {"generate_short_url", "true"}},
         "pdd.ddk.goods.promotion.url.generate"},
        {"a numeric goods id",
         api->convert_call("380542454902", true, c),
         {{"pid", "12345678_987654321"},
          {"source_url", "https://mobile.yangkeduo.com/goods.html?goods_id=380542454902"}},
         "pdd.ddk.goods.zs.unit.url.gen"},
        {"featured page 3",
         *api->featured_call(3, 20, c),
         {{"channel_type", "1"}, {"pid", "12345678_987654321"}, {"limit", "20"}, {"offset", "40"}},
         "pdd.ddk.goods.recommend.get"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call.path, "");
        EXPECT_EQ(k.call.query, "");
        // A match at position 0 makes this a prefix test, so a charset may follow the type.
        EXPECT_EQ(k.call.content_type.rfind("application/x-www-form-urlencoded", 0), 0u);
        EXPECT_EQ(k.call.body.find("testPddSecret"), std::string::npos);
        const auto form = decode_form(k.call.body);
        // The common fields come first in the body and the call's own fields after them, so the
        // expected list is put together in that order.
        Params expected = {{"type", k.type},
                           {"client_id", "demoPddClient"},
                           {"timestamp", "1700000000"},
                           {"data_type", "JSON"}};
        expected.insert(expected.end(), k.expected.begin(), k.expected.end());
        Params got(form.begin(), form.end());
        ASSERT_FALSE(got.empty());
        // The sign has to be the last field. It is taken off before the comparison because it
        // covers the other fields and not itself.
        ASSERT_EQ(got.back().first, "sign");
        const std::string sign = got.back().second;
        got.pop_back();
        EXPECT_EQ(got, expected);
        // Computed here without pdd_sign, from the plain values: the sign covers the text before
        // form encoding, so signing the encoded keyword would fail on the search case.
        EXPECT_EQ(sign, upper(md5_hex("testPddSecret" + sorted_pairs(expected) + "testPddSecret")));
    }
}

TEST(PddCalls, CustomParametersGoWithEveryCallWhenGiven) {
    Keys with = keys;
    with["custom_parameters"] = R"({"uid":"u1"})";
    const auto api = make_api(with);
    ASSERT_TRUE(api);
    const Context c = at(1700000000);
    const Row a = row_with("s");
    // One call from each builder, with convert_call on both of its routes, so a builder that
    // forgets the optional key is caught.
    const Call calls[] = {api->search_call({"x", 1, 20}, c), api->links_call({&a}, Page{}, c),
                          api->convert_call("1", true, c), api->convert_call("s", false, c),
                          *api->featured_call(1, 20, c)};
    for (const Call& call : calls) {
        const auto form = decode_form(call.body);
        EXPECT_EQ(param(form, "custom_parameters"), R"({"uid":"u1"})") << call.body;
        // All fields but the last, which is the sign. Signing them again shows that
        // custom_parameters is covered by the sign and not added after it.
        const Params signed_part(form.begin(), form.end() - 1);
        EXPECT_EQ(form.back().second, pdd_sign("testPddSecret", signed_part));
    }
}

const char* search_answer = R"({"goods_search_response":{"goods_list":[
  {"goods_sign":"Y9X2_a","goods_name":"夏季连衣裙","mall_name":"某某旗舰店","goods_thumbnail_url":"//img.pddpic.com/a.jpeg",
   "min_group_price":2380,"min_normal_price":2980,"has_coupon":true,"coupon_discount":300,"sales_tip":"10万+"},
  {"goods_sign":"Y9X2_b","goods_name":"无券","goods_thumbnail_url":"http://img.pddpic.com/b.jpeg",
   "min_group_price":1999,"has_coupon":false,"coupon_discount":500,"sales_tip":"3905"},
  {"goods_sign":"Y9X2_c","goods_name":"券比价高","mall_name":"店","goods_thumbnail_url":"https://img.pddpic.com/c.jpeg",
   "min_group_price":500,"has_coupon":true,"coupon_discount":800},
  {"goods_name":"没有 goods_sign","min_group_price":100},
  {"goods_sign":"Y9X2_e","goods_name":"没有价格"},
  {"goods_sign":"Y9X2_f","goods_name":"大数","min_group_price":"12345678901234","has_coupon":true,"coupon_discount":1}
 ],"list_id":"l1","search_id":"20230101abc","total_count":6}})";

TEST(PddAnswers, SearchRowsInFenWithTheCouponThatApplies) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    Page page;
    // An ASSERT inside a helper only leaves the helper; this wrapper ends the test as well, so the
    // row count is certain from here on.
    ASSERT_NO_FATAL_FAILURE(union_fakes::expect_search_rows(*api, search_answer, 4, page));
    EXPECT_EQ(page.link_hint, "20230101abc");
    // Sales are Pinduoduo's own text ("10万+"), never a number.
    union_fakes::expect_rows(
        page.rows,
        {
            {"Y9X2_a", false, "某某旗舰店", "20.80", "23.80", "10万+", false,
             "https://img.pddpic.com/a.jpeg"},
            {"Y9X2_b", false, std::nullopt, "19.99", "19.99", "3905", false, "https://img.pddpic.com/b.jpeg"},
            {"Y9X2_c", false, "店", "0.00", "5.00", std::nullopt, false, "https://img.pddpic.com/c.jpeg"},
            {"Y9X2_f", false, std::nullopt, "123456789012.33", "123456789012.34", std::nullopt, false, ""},
        });
    const char* names[] = {"夏季连衣裙", "无券", "券比价高", "大数"};
    // The four rows asserted above keep the index within names.
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        EXPECT_EQ(page.rows[i].name, names[i]);
    }
}

TEST(PddAnswers, FeaturedListHasTheSearchMembers) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    Page page;
    Error error;
    // The featured answer has another wrapper and keeps its entries under "list", but an entry
    // reads as in a search. With no coupon members, 990 fen stays "9.90".
    ASSERT_TRUE(api->parse_featured(
        R"({"goods_basic_detail_response":{"list":[{"goods_sign":"s1","goods_name":"n","min_group_price":990}],"total":1,"search_id":"f1"}})",
        page, error))
        << error.message;
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].price, "9.90");
    EXPECT_EQ(page.link_hint, "f1");
}

// The first entry offers four addresses, and mobile_short_url wins over short_url, url and
// mobile_url. The second has only an http address, which is raised to https. The third has none
// that is used, so its place is kept as an empty optional: links are matched to rows by position,
// and dropping it would shift those after it.
TEST(PddAnswers, LinksInOrderPreferringTheShortMobileOne) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    const Row a = row_with("a"), b = row_with("b"), c = row_with("c");
    std::vector<std::optional<std::string>> links;
    Error error;
    ASSERT_TRUE(api->parse_links(R"({"goods_promotion_url_generate_response":{"goods_promotion_url_list":[
        {"url":"https://mobile.yangkeduo.com/a","short_url":"https://p.pinduoduo.com/sa","mobile_short_url":"https://p.pinduoduo.com/ma","mobile_url":"https://mobile.yangkeduo.com/ma"},
        {"url":"http://mobile.yangkeduo.com/b"},
        {"we_app_web_view_url":"x"}]}})",
                                 {&a, &b, &c}, links, error))
        << error.message;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0], "https://p.pinduoduo.com/ma");
    EXPECT_EQ(links[1], "https://mobile.yangkeduo.com/b");
    EXPECT_FALSE(links[2]);

    // A list that does not match the rows cannot be matched to them.
    EXPECT_FALSE(api->parse_links(
        R"({"goods_promotion_url_generate_response":{"goods_promotion_url_list":[{"url":"https://x/a"}]}})",
        {&a, &b}, links, error));
    EXPECT_EQ(error.kind, ErrorKind::malformed);
}

TEST(PddAnswers, SingleIdLinks) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    // Both wrappers must be read, because convert_call uses a different method for a numeric id
    // than for a goods sign. In a batch an entry without a link leaves a gap, but a single id has
    // nothing else to return, so an empty list or a missing url is malformed.
    const struct {
        const char* body;
        const char* link;  // nullptr: malformed
    } cases[] = {
        {R"({"goods_zs_unit_generate_response":{"url":"https://mobile.yangkeduo.com/u","mobile_short_url":"https://p.pinduoduo.com/zs"}})",
         "https://p.pinduoduo.com/zs"},
        {R"({"goods_promotion_url_generate_response":{"goods_promotion_url_list":[{"short_url":"//p.pinduoduo.com/s"}]}})",
         "https://p.pinduoduo.com/s"},
        {R"({"goods_promotion_url_generate_response":{"goods_promotion_url_list":[]}})", nullptr},
        {R"({"goods_zs_unit_generate_response":{}})", nullptr},
        {R"({"other":{}})", nullptr},
    };
    for (const auto& k : cases) {
        std::string link;
        Error error;
        const bool ok = api->parse_convert(k.body, link, error);
        if (k.link == nullptr) {
            EXPECT_FALSE(ok) << k.body;
            EXPECT_EQ(error.kind, ErrorKind::malformed) << k.body;
        } else {
            ASSERT_TRUE(ok) << k.body << error.message;
            EXPECT_EQ(link, k.link);
        }
    }
}

TEST(PddAnswers, ErrorResponsesByKindWithThePlatformsWords) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    // The sub code and sub message are joined on only when they differ from the main ones: 50001
    // with 60001 gives "50001/60001", while 20004 twice gives "20004", and a null sub_code is
    // ignored. The kind cannot rest on error_code alone, since 50001 is credentials in one case
    // and refused in another. A code with no kind of its own is refused, and an error without a
    // code is malformed.
    const union_fakes::ErrorAnswer cases[] = {
        {R"({"error_response":{"error_code":20004,"error_msg":"签名验证失败","sub_code":"20004","sub_msg":"签名验证失败","request_id":"1"}})",
         ErrorKind::signature, "20004", "签名验证失败"},
        {R"({"error_response":{"error_code":10000,"error_msg":"参数错误:p_id","sub_code":"10000","sub_msg":"参数错误:p_id"}})",
         ErrorKind::arguments, "10000", "参数错误:p_id"},
        {R"({"error_response":{"error_code":50001,"error_msg":"业务服务错误","sub_code":"60001","sub_msg":"未传入已经授权备案过的相关参数"}})",
         ErrorKind::credentials, "50001/60001", "业务服务错误: 未传入已经授权备案过的相关参数"},
        {R"({"error_response":{"error_code":50001,"error_msg":"时间跨度不能超过24小时","sub_code":null,"sub_msg":"时间跨度不能超过24小时"}})",
         ErrorKind::refused, "50001", "时间跨度不能超过24小时"},
        {R"({"error_response":{"error_code":52103,"error_msg":"调用方法过于频繁"}})", ErrorKind::too_frequent,
         "52103", "调用方法过于频繁"},
        {R"({"error_response":{"error_code":20031,"error_msg":"用户没有授权访问此接口"}})",
         ErrorKind::credentials, "20031", "用户没有授权访问此接口"},
        {R"({"error_response":{"error_code":99999,"error_msg":"别的"}})", ErrorKind::refused, "99999",
         "别的"},
        {R"({"error_response":{"error_msg":"no code"}})", ErrorKind::malformed, "", nullptr},
    };
    for (const auto& k : cases) {
        union_fakes::expect_error_from_every_call(*api, k);
    }
}

TEST(PddAnswers, MalformedAnswersAreRefusedWithoutACrash) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    // The brackets balance, so this is well-formed JSON whose depth alone is the trouble: a parser
    // that recurses once per level could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each is a wrong shape at a different level: not JSON, a list that is an object, a wrapper
    // that is an array, a wrapper without its list, and an error that is a string.
    const std::string bodies[] = {
        "<html>502 Bad Gateway</html>",    R"({"goods_search_response":{"goods_list":{}}})",
        R"({"goods_search_response":[]})", R"({"goods_search_response":{}})",
        R"({"error_response":"x"})",
    };
    union_fakes::expect_malformed_searches(*api, bodies);
    // Entries that are no product are left out, however deep they nest.
    Page page;
    Error error;
    // The nested array and the number 7 are skipped and the product after them is still read. Its
    // price of 1 fen checks the padding to "0.01".
    ASSERT_TRUE(api->parse_search(R"({"goods_search_response":{"goods_list":[)" + deep +
                                      R"(,7,{"goods_sign":"s","goods_name":"n","min_group_price":1}]}})",
                                  page, error));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].price, "0.01");
}

// The Api's calls as the fake reads them: every rule kept, the answers mapped back.
class PddWithFake : public union_fakes::PlatformFakeTest {
  protected:
    // The name selects both the fake and the platform whose Api is tested against it.
    PddWithFake() : PlatformFakeTest("pdd") {}

    void SetUp() override {
        // The base has to run first, as it checks that the fake exists; the wrapper stops here on
        // failure, before fake_ is used.
        ASSERT_NO_FATAL_FAILURE(PlatformFakeTest::SetUp());
        // The two numbers are the group price and the coupon in fen, so sign_a must read as 23.80
        // before the coupon and 20.80 after it.
        fake_->set_products({{"sign_a", "连衣裙", "店 A", 2380, 300, "10万+"},
                             {"sign_b", "T 恤", "店 B", 1999, 0, "3905"},
                             {"sign_c", "裤子", "店 C", 500, 0, "12"}});
    }
};

TEST_F(PddWithFake, SearchLinksSingleIdsAndFeatured) {
    EXPECT_EQ(
        fake_->keys_toml(),
        "client_id = \"demoPddClient\"\nclient_secret = \"testPddSecret\"\npid = \"12345678_987654321\"\n");
    EXPECT_EQ(fake_->secrets(), std::vector<std::string>{"testPddSecret"});

    Page page;
    // Three products are set, so two rows show that the page size was respected. The helper also
    // checks that the keyword, with its space and &, reached the fake unchanged.
    ASSERT_NO_FATAL_FAILURE(expect_search({"连衣裙 &", 1, 2}, 2, page));
    Error error;
    EXPECT_EQ(page.rows[0].price, "20.80");
    EXPECT_EQ(page.rows[0].market_price, "23.80");
    EXPECT_EQ(page.rows[0].thumb_url.rfind("https://", 0), 0u);
    EXPECT_FALSE(page.link_hint.empty());

    // The parsed page goes in with its rows so that its search_id travels along. The same rows in
    // the same order are given to parse_links below, which pairs them by position.
    const auto linked = send(api_->links_call({&page.rows[0], &page.rows[1]}, page, now()));
    std::vector<std::optional<std::string>> links;
    ASSERT_TRUE(api_->parse_links(linked.body, {&page.rows[0], &page.rows[1]}, links, error))
        << error.message;
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], fake_->link_for({"sign_a", "连衣裙", "店 A", 2380, 300, "10万+"}));
    EXPECT_EQ(links[1], fake_->link_for({"sign_b", "T 恤", "店 B", 1999, 0, "3905"}));
    // The promotion position has to be part of the link itself.
    EXPECT_NE(links[0]->find("12345678_987654321"), std::string::npos);

    std::string link;
    ASSERT_TRUE(api_->parse_convert(send(api_->convert_call("380542454902", true, now())).body, link, error));
    EXPECT_EQ(link, fake_->link_for_id("380542454902"));
    // This sign is not among the products set above, and the fake still makes a link for it.
    ASSERT_TRUE(
        api_->parse_convert(send(api_->convert_call("unlisted_sign", false, now())).body, link, error));
    EXPECT_EQ(link, fake_->link_for_id("unlisted_sign"));

    expect_featured_paged();

    // Five calls in all: one search, one batch of links, two single ids and one featured page. The
    // link method counts two because the goods sign uses it as well as the batch, while the
    // numeric id has its own.
    EXPECT_EQ(fake_->calls("pdd.ddk.goods.search"), 1u);
    EXPECT_EQ(fake_->calls("pdd.ddk.goods.promotion.url.generate"), 2u);
    EXPECT_EQ(fake_->calls("pdd.ddk.goods.zs.unit.url.gen"), 1u);
    EXPECT_EQ(fake_->calls("pdd.ddk.goods.recommend.get"), 1u);
    EXPECT_EQ(fake_->calls(), 5u);
    EXPECT_TRUE(fake_->refusals().empty());
}

TEST_F(PddWithFake, BrokenRulesAreRefusedAndRecorded) {
    // Each copy changes one key. The wrong secret spoils only the sign, whereas the wrong pid is
    // signed with the right secret, so it passes the sign check and is refused for the position.
    Keys wrong_secret = keys;
    wrong_secret["client_secret"] = "otherSecret";
    Keys wrong_pid = keys;
    wrong_pid["pid"] = "1_2";
    // Inside the fixture, make_api and at are the base class's members, which hide the functions
    // at the top. The clock is set back 700 seconds, past the fake's limit of 600. These are
    // searches, but the helper reads the refusals with parse_convert, which works because an error
    // answer reads alike from every parser.
    expect_refusals({
        {"wrong secret", make_api(wrong_secret)->search_call({"x", 1, 20}, now()), ErrorKind::signature,
         "签名不符"},
        {"stale timestamp", api_->search_call({"x", 1, 20}, at(union_fakes::now_seconds() - 700)),
         ErrorKind::arguments, "timestamp 超出 10 分钟"},
        {"someone else's position", make_api(wrong_pid)->search_call({"x", 1, 20}, now()),
         ErrorKind::credentials, "推广位不符: pid"},
    });
}

}  // namespace
