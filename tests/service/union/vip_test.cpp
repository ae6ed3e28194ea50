// Vipshop's calls against its documents and SDK: the signing example, the system parameters and JSON body
// of each call, the answers' mapping (yuan text, the coupon that applies, store or brand), the error codes,
// and a round trip through the loopback fake.
#include <gtest/gtest.h>

#include <string>

#include "api.h"
#include "fake_base.h"
#include "platform_fake_test.h"
#include "signing.h"

namespace mihuotong::service::union_api {
std::string vip_sign(const std::string& secret, const Params& system, const std::string& body);
}

namespace {

using namespace mihuotong::service::union_api;
using union_fakes::decode_form;
using union_fakes::row_with;

const Keys keys = {{"app_key", "demoVipKey"}, {"app_secret", "testVipSecret"}, {"chan_tag", "demoChanTag"}};

std::unique_ptr<Api> make_api(const Keys& k = keys) {
    const Platform* p = find_platform("vip");
    return p != nullptr && p->make ? p->make(k) : nullptr;
}

Context at(std::int64_t now, const char* request_id = "r1") {
    Context c;
    c.now = now;
    c.request_id = request_id;
    return c;
}

const char* example_body = R"({"request":{"keyword":"dress","page":1,"pageSize":20,"requestId":"r1"}})";

TEST(VipSigning, WorkedExample) {
    const Params system = {{"service", "com.vip.adp.api.open.service.UnionGoodsService"},
                           {"method", "query"},
                           {"version", "1.0.0"},
                           {"timestamp", "1700000000"},
                           {"format", "json"},
                           {"appKey", "demoKey"}};
    EXPECT_EQ(vip_sign("demoSecret", system, example_body), "E4EA68593BFF4A10141BEA9DEFB31E12");
    // The body is signed exactly as sent: one more space is another signature.
    EXPECT_NE(vip_sign("demoSecret", system, std::string(example_body) + " "),
              "E4EA68593BFF4A10141BEA9DEFB31E12");

    // The Api's own search call with the example's keys and time is the same call.
    const auto api = make_api({{"app_key", "demoKey"}, {"app_secret", "demoSecret"}});
    ASSERT_TRUE(api);
    const Call call = api->search_call({"dress", 1, 20}, at(1700000000));
    EXPECT_EQ(call.body, example_body);
    const auto query = decode_form(call.query);
    ASSERT_FALSE(query.empty());
    EXPECT_EQ(query.back(),
              (std::pair<std::string, std::string>{"sign", "E4EA68593BFF4A10141BEA9DEFB31E12"}));
}

TEST(VipPlatform, KeysGatewayAndLimits) {
    const Platform* p = find_platform("vip");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->default_gateway, "https://vop.vipapis.com/");
    ASSERT_EQ(p->keys.size(), 3u);
    EXPECT_STREQ(p->keys[0].name, "app_key");
    EXPECT_TRUE(p->keys[0].required);
    EXPECT_STREQ(p->keys[1].name, "app_secret");
    EXPECT_TRUE(p->keys[1].secret);
    EXPECT_STREQ(p->keys[2].name, "chan_tag");
    EXPECT_FALSE(p->keys[2].required);
    const auto api = make_api();
    ASSERT_TRUE(api);
    EXPECT_EQ(api->link_calls(), LinkCalls::batch);
    EXPECT_EQ(api->batch_max(), 50u);
    EXPECT_EQ(api->max_page_size(), 50);
}

TEST(VipCalls, SystemParametersAndBodyOfEachCall) {
    const auto api = make_api();
    Keys untagged = keys;
    untagged.erase("chan_tag");
    const auto plain = make_api(untagged);
    ASSERT_TRUE(api && plain);
    const Context c = at(1700000000, "req-9");
    const Row a = row_with("6918803328472234567"), b = row_with("69188\"2");
    Page page;
    const struct {
        const char* what;
        Call call;
        const char* service;
        const char* method;
        const char* body;
    } cases[] = {
        {"search", api->search_call({"连衣裙 \"夏\"", 3, 50}, c),
         "com.vip.adp.api.open.service.UnionGoodsService", "query",
         R"({"request":{"keyword":"连衣裙 \"夏\"","page":3,"pageSize":50,"requestId":"req-9"}})"},
        {"links", api->links_call({&a, &b}, page, c), "com.vip.adp.api.open.service.UnionUrlService",
         "genByGoodsId",
         R"({"goodsIdList":["6918803328472234567","69188\"2"],"chanTag":"demoChanTag","requestId":"req-9"})"},
        {"links without a channel tag", plain->links_call({&a}, page, c),
         "com.vip.adp.api.open.service.UnionUrlService", "genByGoodsId",
         R"({"goodsIdList":["6918803328472234567"],"requestId":"req-9"})"},
        {"one id", api->convert_call("6918803328472234567", true, c),
         "com.vip.adp.api.open.service.UnionUrlService", "genByGoodsId",
         R"({"goodsIdList":["6918803328472234567"],"chanTag":"demoChanTag","requestId":"req-9"})"},
        {"featured", *api->featured_call(2, 20, c), "com.vip.adp.api.open.service.UnionGoodsService",
         "goodsList",
         R"({"request":{"channelType":1,"page":2,"pageSize":20,"requestId":"req-9","sourceType":0,"chanTag":"demoChanTag"}})"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call.path, "");
        EXPECT_EQ(k.call.content_type.rfind("application/json", 0), 0u);
        EXPECT_EQ(k.call.body, k.body);
        EXPECT_EQ(k.call.query.find("testVipSecret"), std::string::npos);
        EXPECT_EQ(k.call.body.find("testVipSecret"), std::string::npos);
        const Params system = {{"appKey", "demoVipKey"}, {"format", "json"},          {"method", k.method},
                               {"service", k.service},   {"timestamp", "1700000000"}, {"version", "1.0.0"}};
        Params expected = system;
        expected.emplace_back("sign", upper(hmac_md5_hex("testVipSecret", sorted_pairs(system) + k.body)));
        const auto got = decode_form(k.call.query);
        EXPECT_EQ(Params(got.begin(), got.end()), expected);
    }
}

const char* search_answer = R"({"returnCode":"0","result":{"goodsInfoList":[
  {"goodsId":"6918803328472234567","goodsName":"连衣裙","storeInfo":{"storeName":"某某旗舰店","storeId":"1"},"brandName":"某牌",
   "vipPrice":"199.00","marketPrice":"599.00","goodsThumbUrl":"//h2.appsimg.com/a.jpg",
   "couponInfo":{"couponNo":"c1","fav":"20","buy":"199","couponType":2}},
  {"goodsId":"6918803328472234568","goodsName":"门槛未到","brandName":"某牌","vipPrice":"99.9","marketPrice":"199",
   "goodsThumbUrl":"http://h2.appsimg.com/b.jpg","couponInfo":{"fav":"10","buy":"100","couponType":2}},
  {"goodsId":6918803328472234569,"goodsName":"专属券更大","storeInfo":{"storeName":""},"brandName":"品牌",
   "vipPrice":"50","goodsMainPicture":"https://h2.appsimg.com/c.jpg",
   "couponInfo":{"fav":"5","buy":"0","couponType":2},"exclusiveCoupon":{"fav":"8","buy":"30"}},
  {"goodsId":"4","goodsName":"折扣券不算","vipPrice":"10.00","marketPrice":"12.00","couponInfo":{"fav":"9","couponType":3}},
  {"goodsId":"5","goodsName":"券比价高","vipPrice":"3.5","marketPrice":"3.5","exclusiveCoupon":{"fav":"5"}},
  {"goodsId":"6","goodsName":"没有价格"},
  {"goodsName":"没有 id","vipPrice":"1"}
 ],"total":7,"page":1,"pageSize":20}})";

TEST(VipAnswers, RowsWithTheBestCouponThatApplies) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    Page page;
    Error error;
    ASSERT_TRUE(api->parse_search(search_answer, page, error)) << error.message;
    // Vipshop gives no sales.
    union_fakes::expect_rows(
        page.rows, {
                       {"6918803328472234567", false, "某某旗舰店", "179.00", "599.00", std::nullopt, false,
                        "https://h2.appsimg.com/a.jpg"},
                       {"6918803328472234568", false, "某牌", "99.90", "199.00", std::nullopt, false,
                        "https://h2.appsimg.com/b.jpg"},
                       {"6918803328472234569", true, "品牌", "42.00", "50.00", std::nullopt, false,
                        "https://h2.appsimg.com/c.jpg"},
                       {"4", false, std::nullopt, "10.00", "12.00", std::nullopt, false, ""},
                       {"5", false, std::nullopt, "0.00", "3.50", std::nullopt, false, ""},
                   });
    EXPECT_EQ(page.rows[0].name, "连衣裙");

    // No goods match: the platform leaves the list out or null.
    for (const char* empty :
         {R"({"returnCode":"0","result":{"total":0}})",
          R"({"returnCode":"0","result":{"goodsInfoList":null}})", R"({"returnCode":"0","result":null})"}) {
        EXPECT_TRUE(api->parse_featured(empty, page, error)) << empty;
        EXPECT_TRUE(page.rows.empty());
    }
}

TEST(VipAnswers, LinksMatchedBySourceElseByPosition) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    const Row a = row_with("1"), b = row_with("2"), c = row_with("3");
    std::vector<std::optional<std::string>> links;
    Error error;
    ASSERT_TRUE(api->parse_links(R"({"returnCode":"0","result":{"urlInfoList":[
        {"source":"3","url":"https://t.vip.com/c","longUrl":"https://m.vip.com/c"},
        {"source":"1","url":"http://t.vip.com/a"}]}})",
                                 {&a, &b, &c}, links, error))
        << error.message;
    EXPECT_EQ(links, (std::vector<std::optional<std::string>>{"https://t.vip.com/a", std::nullopt,
                                                              "https://t.vip.com/c"}));

    ASSERT_TRUE(api->parse_links(
        R"({"returnCode":"0","result":{"urlInfoList":[{"url":"https://t.vip.com/x"},{"longUrl":"https://m.vip.com/y"}]}})",
        {&a, &b}, links, error));
    EXPECT_EQ(links, (std::vector<std::optional<std::string>>{"https://t.vip.com/x", "https://m.vip.com/y"}));
    // Without sources a shorter list cannot be matched: no link rather than another product's.
    ASSERT_TRUE(
        api->parse_links(R"({"returnCode":"0","result":{"urlInfoList":[{"url":"https://t.vip.com/x"}]}})",
                         {&a, &b}, links, error));
    EXPECT_EQ(links, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    // Nothing at all for the ids: no links, and no error for the page.
    ASSERT_TRUE(api->parse_links(R"({"returnCode":"0","result":null})", {&a, &b}, links, error));
    EXPECT_EQ(links, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));

    std::string link;
    ASSERT_TRUE(api->parse_convert(
        R"({"returnCode":"0","result":{"urlInfoList":[{"source":"9","url":"https://t.vip.com/9"}]}})", link,
        error));
    EXPECT_EQ(link, "https://t.vip.com/9");
    EXPECT_FALSE(api->parse_convert(R"({"returnCode":"0","result":{"urlInfoList":[]}})", link, error));
    EXPECT_EQ(error.kind, ErrorKind::malformed);
}

TEST(VipAnswers, ReturnCodesByKindWithThePlatformsWords) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    const struct {
        const char* code;
        ErrorKind kind;
    } cases[] = {
        {"vipapis.sign-not-match", ErrorKind::signature},
        {"vipapis.appkey-not-exist", ErrorKind::credentials},
        {"vipapis.api-invalidate-permission", ErrorKind::credentials},
        {"vipapis.oauth-invalidate-failure", ErrorKind::credentials},
        {"vipapis.app-flow-overrun", ErrorKind::too_frequent},
        {"1008", ErrorKind::too_frequent},
        {"vipapis.miss-parameter", ErrorKind::arguments},
        {"vipapis.param-invalid", ErrorKind::arguments},
        {"vipapis.system-error", ErrorKind::refused},
        {"20001", ErrorKind::refused},
    };
    for (const auto& k : cases) {
        const std::string body = std::string(R"({"returnCode":")") + k.code +
                                 R"(","returnMessage":"The service field is empty!"})";
        union_fakes::expect_error_from_every_call(*api,
                                                  {body, k.kind, k.code, "The service field is empty!"});
    }
}

TEST(VipAnswers, MalformedAnswersAreRefusedWithoutACrash) {
    const auto api = make_api();
    ASSERT_TRUE(api);
    const std::string bodies[] = {
        R"({"result":{"goodsInfoList":[]}})",         R"({"returnCode":"0"})",
        R"({"returnCode":"0","result":[]})",          R"({"returnCode":"0","result":{"goodsInfoList":{}}})",
        R"({"returnCode":null,"returnMessage":"x"})", std::string(100000, '{'),
    };
    union_fakes::expect_malformed_searches(*api, bodies);
}

// The Api's calls as the fake reads them: every rule kept, the answers mapped back.
class VipWithFake : public union_fakes::PlatformFakeTest {
  protected:
    VipWithFake() : PlatformFakeTest("vip") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PlatformFakeTest::SetUp());
        fake_->set_products({{"6918803328472234567", "连衣裙", "店 A", 19900, 2000, ""},
                             {"6918803328472234568", "T 恤", "", 5990, 0, ""},
                             {"6918803328472234569", "裤子", "店 C", 500, 0, ""}});
    }
};

TEST_F(VipWithFake, SearchLinksSingleIdsAndFeatured) {
    EXPECT_EQ(fake_->keys_toml(),
              "app_key = \"demoVipKey\"\napp_secret = \"testVipSecret\"\nchan_tag = \"demoChanTag\"\n");
    EXPECT_EQ(fake_->secrets(), std::vector<std::string>{"testVipSecret"});

    Page page;
    ASSERT_NO_FATAL_FAILURE(expect_search({"连衣裙 &", 1, 2}, 2, page));
    Error error;
    EXPECT_EQ(page.rows[0].price, "179.00");
    EXPECT_EQ(page.rows[0].market_price, "398.00");
    EXPECT_EQ(page.rows[0].shop, "店 A");
    EXPECT_EQ(page.rows[1].shop, "唯品自营");
    EXPECT_EQ(page.rows[1].price, "59.90");
    EXPECT_EQ(page.rows[1].thumb_url.rfind("https://", 0), 0u);

    std::vector<std::optional<std::string>> links;
    ASSERT_TRUE(api_->parse_links(send(api_->links_call({&page.rows[1], &page.rows[0]}, page, now())).body,
                                  {&page.rows[1], &page.rows[0]}, links, error))
        << error.message;
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], fake_->link_for({"6918803328472234568", "T 恤", "", 5990, 0, ""}));
    EXPECT_EQ(links[1], fake_->link_for({"6918803328472234567", "连衣裙", "店 A", 19900, 2000, ""}));
    EXPECT_NE(links[0]->find("demoChanTag"), std::string::npos);

    std::string link;
    ASSERT_TRUE(api_->parse_convert(send(api_->convert_call("123", true, now())).body, link, error))
        << error.message;
    EXPECT_EQ(link, fake_->link_for_id("123"));

    expect_featured_paged();

    EXPECT_EQ(fake_->calls("query"), 1u);
    EXPECT_EQ(fake_->calls("genByGoodsId"), 2u);
    EXPECT_EQ(fake_->calls("goodsList"), 1u);
    EXPECT_EQ(fake_->calls(), 4u);
    EXPECT_TRUE(fake_->refusals().empty());
}

TEST_F(VipWithFake, BrokenRulesAreRefusedAndRecorded) {
    Keys wrong_secret = keys;
    wrong_secret["app_secret"] = "otherSecret";
    Keys wrong_key = keys;
    wrong_key["app_key"] = "otherKey";
    Keys untagged = keys;
    untagged.erase("chan_tag");
    const Row row = row_with("1");
    Page page;
    expect_refusals({
        {"wrong secret", make_api(wrong_secret)->search_call({"x", 1, 20}, now()), ErrorKind::signature,
         "签名不符"},
        {"unknown app key", make_api(wrong_key)->search_call({"x", 1, 20}, now()), ErrorKind::credentials,
         "appKey 不符"},
        {"stale timestamp", api_->search_call({"x", 1, 20}, at(union_fakes::now_seconds() - 700)),
         ErrorKind::arguments, "timestamp 超出 10 分钟"},
        {"no request id", api_->search_call({"x", 1, 20}, at(union_fakes::now_seconds(), "")),
         ErrorKind::arguments, "query: keyword/page/pageSize/requestId"},
        {"no channel tag", make_api(untagged)->links_call({&row}, page, now()), ErrorKind::arguments,
         "chanTag 不符"},
    });
}

}  // namespace
