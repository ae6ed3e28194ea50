// JD's calls and answers against the JOS and 京东联盟 documents: the signature, each call's exact parameters
// and business JSON, what the documented answer shapes become, and the loopback fake agreeing with the Api.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "api.h"
#include "fake_base.h"
#include "json_read.h"
#include "platform_fake_test.h"
#include "signing.h"

namespace {

using namespace mihuotong::service::union_api;
using Fields = std::map<std::string, std::string>;

// 2021-05-07 09:20:39 in Beijing.
constexpr std::int64_t morning = 1620350439;

std::unique_ptr<Api> make_api(const Keys& keys) {
    const Platform* p = find_platform("jd");
    EXPECT_NE(p, nullptr);
    return p->make(keys);
}

Keys demo_keys() {
    return {{"app_key", "demoKey"},
            {"app_secret", "testSecret"},
            {"site_id", "4100001"},
            {"position_id", "3003001"}};
}

// The JOS guide's worked example; its timestamp has milliseconds and a zone, signed as given.
TEST(JdSigning, ReproducesTheGuidesExample) {
    const Params params = {
        {"360buy_param_json",
         R"({"end_date":null,"optional_fields":null,"order_state":"WAIT_SELLER_STOCK_OUT","page":"1","page_size":"200","start_date":null})"},
        {"access_token", "yourtoken"},
        {"app_key", "yourappkey"},
        {"method", "jingdong.pop.order.search"},
        {"timestamp", "2021-05-07 09:20:39.683+0800"},
        {"v", "2.0"},
    };
    EXPECT_EQ(md5_wrapped_signature("yourappSecret", params), "D70825340F4084360B9362B60DFD7930");
}

TEST(JdPlatform, KeysAndGateway) {
    const Platform* p = find_platform("jd");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->default_gateway, "https://api.jd.com/routerjson");
    auto rules = union_fakes::key_rules(*p);
    for (const char* name : {"app_key", "app_secret", "site_id", "position_id"}) {
        ASSERT_EQ(rules.count(name), 1u) << name;
        EXPECT_TRUE(rules[name]->required) << name;
    }
    EXPECT_EQ(rules["site_id"]->kind, KeyKind::id);
    EXPECT_EQ(rules["position_id"]->kind, KeyKind::id);
    ASSERT_EQ(rules.count("elite_id"), 1u);
    EXPECT_FALSE(rules["elite_id"]->required);
    for (const auto& [name, rule] : rules) {
        EXPECT_EQ(rule->secret, name == "app_secret") << name;
    }
}

Row row_with(const char* id, const char* coupon) {
    Row r;
    r.goods_id = id;
    r.goods_id_is_number = true;
    r.link_hint = coupon;
    return r;
}

TEST(JdCalls, ExactParametersAndBusinessJson) {
    const Context c{morning, "", ""};
    Keys with_elite = demo_keys();
    with_elite["elite_id"] = "1";
    const Row coupon_row =
        row_with("100012043978", "https://coupon.m.jd.com/coupons/show.action?key=a&roleId=1");
    const Row plain_row = row_with("100012043979", "");
    const struct {
        Keys keys;
        std::function<Call(const Api&)> make;
        const char* method;
        const char* business;
    } cases[] = {
        {demo_keys(),
         [&](const Api& a) {
             return a.search_call({"手机 \"壳\"", 2, 20}, c);
         },
         "jd.union.open.goods.query",
         R"({"goodsReqDTO":{"keyword":"手机 \"壳\"","pageIndex":2,"pageSize":20}})"},
        {demo_keys(), [&](const Api& a) { return a.links_call({&coupon_row}, Page{}, c); },
         "jd.union.open.promotion.common.get",
         R"({"promotionCodeReq":{"materialId":"https://item.jd.com/100012043978.html","siteId":"4100001","positionId":3003001,"couponUrl":"https://coupon.m.jd.com/coupons/show.action?key=a&roleId=1"}})"},
        {demo_keys(), [&](const Api& a) { return a.links_call({&plain_row}, Page{}, c); },
         "jd.union.open.promotion.common.get",
         R"({"promotionCodeReq":{"materialId":"https://item.jd.com/100012043979.html","siteId":"4100001","positionId":3003001}})"},
        {demo_keys(), [&](const Api& a) { return a.convert_call("100012043978", true, c); },
         "jd.union.open.promotion.common.get",
         R"({"promotionCodeReq":{"materialId":"https://item.jd.com/100012043978.html","siteId":"4100001","positionId":3003001}})"},
        {demo_keys(), [&](const Api& a) { return *a.featured_call(3, 100, c); },
         "jd.union.open.goods.jingfen.query", R"({"goodsReq":{"eliteId":22,"pageIndex":3,"pageSize":50}})"},
        {with_elite, [&](const Api& a) { return *a.featured_call(1, 20, c); },
         "jd.union.open.goods.jingfen.query", R"({"goodsReq":{"eliteId":1,"pageIndex":1,"pageSize":20}})"},
    };
    for (const auto& k : cases) {
        auto api = make_api(k.keys);
        const Call call = k.make(*api);
        Fields got = union_fakes::posted_form(call, "testSecret");
        EXPECT_EQ(got["sign"], union_fakes::md5_wrapped("testSecret", union_fakes::signed_pairs(got)));
        got.erase("sign");
        const Fields want = {{"method", k.method},
                             {"app_key", "demoKey"},
                             {"timestamp", "2021-05-07 09:20:39"},
                             {"format", "json"},
                             {"v", "1.0"},
                             {"sign_method", "md5"},
                             {"360buy_param_json", k.business}};
        EXPECT_EQ(got, want) << call.body;
    }
    auto api = make_api(demo_keys());
    EXPECT_EQ(api->link_calls(), LinkCalls::one_each);
    EXPECT_EQ(api->max_page_size(), 20);
}

// {"<member>":{"code":"0","<result>":"<inner as a JSON text>"}}
std::string wrapped(const char* member, const char* result, const std::string& inner) {
    rapidjson::Document d(rapidjson::kObjectType);
    rapidjson::Value body(rapidjson::kObjectType);
    body.AddMember("code", "0", d.GetAllocator());
    body.AddMember(rapidjson::Value(result, d.GetAllocator()),
                   rapidjson::Value(inner.c_str(), d.GetAllocator()), d.GetAllocator());
    d.AddMember(rapidjson::Value(member, d.GetAllocator()), body, d.GetAllocator());
    return json_text(d);
}

std::string query_answer(const char* member, const std::string& inner) {
    return wrapped(member, "queryResult", inner);
}

std::string link_answer(const std::string& inner) {
    return wrapped("jd_union_open_promotion_common_get_responce", "getResult", inner);
}

const char* skus = R"({"code":200,"message":"success","totalCount":5,"data":[
 {"skuId":100012043978,"skuName":"手机壳","shopInfo":{"shopName":"京东自营"},
  "priceInfo":{"price":39.9,"lowestPrice":35.0,"lowestCouponPrice":25.9},"inOrderCount30Days":12000,
  "couponInfo":{"couponList":[{"link":"https://coupon.m.jd.com/x","discount":5,"isBest":0},
                              {"link":"https://coupon.m.jd.com/best","discount":10,"isBest":1}]},
  "imageInfo":{"imageList":[{"url":"//img14.360buyimg.com/n1/a.jpg"},{"url":"//img14.360buyimg.com/n1/b.jpg"}]}},
 {"skuId":9223372036854775807,"skuName":"无券","priceInfo":{"price":"0.10","lowestPrice":0.1},
  "couponInfo":{"couponList":[{"link":"https://coupon.m.jd.com/first","discount":1}]},
  "imageInfo":{"imageList":[{"url":"http://img14.360buyimg.com/n1/c.jpg"}]}},
 {"skuId":3,"skuName":"券后高于原价","shopInfo":{"shopName":""},"priceInfo":{"price":10,"lowestCouponPrice":12}},
 {"skuId":4,"skuName":"券后为负","priceInfo":{"price":10,"lowestCouponPrice":-1},"couponInfo":{"couponList":[]}},
 {"skuId":5,"skuName":"没有价格"},
 7
]})";

TEST(JdAnswers, SearchRowsMapExactly) {
    auto api = make_api(demo_keys());
    Page page;
    ASSERT_NO_FATAL_FAILURE(union_fakes::expect_search_rows(
        *api, query_answer("jd_union_open_goods_query_responce", skus), 4, page));
    Error error;
    union_fakes::expect_rows(
        page.rows, {
                       {"100012043978", true, "京东自营", "25.90", "39.90", "12000", true,
                        "https://img14.360buyimg.com/n1/a.jpg", "https://coupon.m.jd.com/best"},
                       {"9223372036854775807", true, std::nullopt, "0.10", "0.10", std::nullopt, false,
                        "https://img14.360buyimg.com/n1/c.jpg", "https://coupon.m.jd.com/first"},
                       {"3", true, std::nullopt, "10.00", "10.00", std::nullopt, false, ""},
                       {"4", true, std::nullopt, "0.00", "10.00", std::nullopt, false, ""},
                   });
    EXPECT_EQ(page.rows[0].name, "手机壳");
    // The older spelling of the answer's member reads the same.
    ASSERT_TRUE(api->parse_search(query_answer("jd_union_open_goods_query_response", skus), page, error));
    EXPECT_EQ(page.rows.size(), 4u);
    // The featured list has the same rows under its own member.
    ASSERT_TRUE(
        api->parse_featured(query_answer("jd_union_open_goods_jingfen_query_responce", skus), page, error));
    EXPECT_EQ(page.rows.size(), 4u);
    EXPECT_FALSE(api->parse_featured(query_answer("jd_union_open_goods_query_responce", skus), page, error));
    EXPECT_EQ(error.kind, ErrorKind::malformed);
    ASSERT_TRUE(api->parse_search(
        query_answer("jd_union_open_goods_query_responce", R"({"code":200,"totalCount":0})"), page, error));
    EXPECT_TRUE(page.rows.empty());
}

TEST(JdAnswers, LinkCallGivesTheClickUrl) {
    auto api = make_api(demo_keys());
    const std::string ok =
        R"({"jd_union_open_promotion_common_get_responce":{"code":"0","getResult":"{\"code\":200,\"data\":{\"clickURL\":\"https://union-click.jd.com/jdc?e=1&p=x\"},\"message\":\"success\"}"}})";
    std::string link;
    Error error;
    ASSERT_TRUE(api->parse_convert(ok, link, error)) << error.message;
    EXPECT_EQ(link, "https://union-click.jd.com/jdc?e=1&p=x");
    const Row r = row_with("1", "");
    std::vector<std::optional<std::string>> links;
    ASSERT_TRUE(api->parse_links(ok, {&r}, links, error));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], std::optional<std::string>("https://union-click.jd.com/jdc?e=1&p=x"));
}

TEST(JdAnswers, ErrorsKeepCodeAndMessage) {
    const union_fakes::ErrorAnswer cases[] = {
        {R"({"error_response":{"code":"12","zh_desc":"无效签名","en_desc":"Invalid Signature"}})",
         ErrorKind::signature, "12", "无效签名 (Invalid Signature)"},
        {R"({"error_response":{"code":"11","zh_desc":"缺少签名参数","en_desc":"Missing Signature"}})",
         ErrorKind::signature, "11", "缺少签名参数 (Missing Signature)"},
        {R"({"error_response":{"code":"8","zh_desc":"非法的时间戳参数","en_desc":"Invalid Timestamp"}})",
         ErrorKind::arguments, "8", "非法的时间戳参数 (Invalid Timestamp)"},
        {R"({"error_response":{"code":"7","en_desc":"Missing Timestamp"}})", ErrorKind::arguments, "7",
         "Missing Timestamp"},
        {R"({"error_response":{"code":"2","zh_desc":"限制时间内调用失败次数","en_desc":"App Call Limited"}})",
         ErrorKind::too_frequent, "2", "限制时间内调用失败次数 (App Call Limited)"},
        {R"({"error_response":{"code":"19","zh_desc":"无效的app_Key"}})", ErrorKind::credentials, "19",
         "无效的app_Key"},
        {R"({"error_response":{"code":"66","zh_desc":"平台连接后端服务不可用"}})", ErrorKind::refused, "66",
         "平台连接后端服务不可用"},
        {link_answer(R"({"code":2001904,"message":"优惠券接口异常，请稍后重试","requestId":"o"})"),
         ErrorKind::refused, "2001904", "优惠券接口异常，请稍后重试"},
        {link_answer(R"({"code":"403","message":"无访问权限"})"), ErrorKind::refused, "403", "无访问权限"},
    };
    auto api = make_api(demo_keys());
    for (const auto& k : cases) {
        std::string link;
        Error error;
        SCOPED_TRACE(k.body);
        EXPECT_FALSE(api->parse_convert(k.body, link, error));
        union_fakes::expect_error(error, k);
    }
}

TEST(JdAnswers, MalformedAnswersAreMalformedWithAShortReason) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string bodies[] = {
        R"({"jd_union_open_goods_query_responce":{"code":"0"}})",
        R"({"jd_union_open_goods_query_responce":{"code":"0","queryResult":{"code":200}}})",
        query_answer("jd_union_open_goods_query_responce", "not json"),
        query_answer("jd_union_open_goods_query_responce", "[1]"),
        query_answer("jd_union_open_goods_query_responce", R"({"code":200,"data":{"skuId":1}})"),
        query_answer("jd_union_open_goods_query_responce", deep),
    };
    auto api = make_api(demo_keys());
    union_fakes::expect_malformed_searches(*api, bodies);
    std::string link;
    Error error;
    EXPECT_FALSE(api->parse_convert(link_answer(R"({"code":200,"data":{}})"), link, error));
    EXPECT_EQ(error.kind, ErrorKind::malformed);
}

class JdFakeTest : public union_fakes::PlatformFakeTest {
  protected:
    JdFakeTest() : PlatformFakeTest("jd") {}
};

std::vector<union_fakes::FakeProduct> products(int n) {
    std::vector<union_fakes::FakeProduct> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({"1000120439" + std::to_string(10 + i), "商品" + std::to_string(i),
                       i % 2 ? "" : "京东自营", 3990, i % 2 ? 0 : 1000, std::to_string(10 * i)});
    }
    return out;
}

TEST_F(JdFakeTest, SearchLinksSingleIdAndFeaturedAgree) {
    const auto all = products(5);
    fake_->set_products(all);
    Page page;
    ASSERT_NO_FATAL_FAILURE(expect_search({"手机 壳", 2, 2}, 2, page));
    Error error;
    EXPECT_EQ(page.rows[0].price, "29.90");  // 39.90 less its 10.00 coupon
    EXPECT_EQ(page.rows[1].price, "39.90");
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const Row* row = &page.rows[i];
        EXPECT_EQ(row->goods_id, all[2 + i].id);
        const auto linked = send(api_->links_call({row}, page, now()));
        std::vector<std::optional<std::string>> links;
        ASSERT_TRUE(api_->parse_links(linked.body, {row}, links, error)) << error.message;
        EXPECT_EQ(links.at(0), std::optional<std::string>(fake_->link_for(all[2 + i])));
        EXPECT_NE(links[0]->find(fake_keys()["position_id"]), std::string::npos);
    }
    std::string link;
    ASSERT_TRUE(api_->parse_convert(send(api_->convert_call("555", true, now())).body, link, error));
    EXPECT_EQ(link, fake_->link_for_id("555"));

    fake_->set_featured(products(1));
    ASSERT_TRUE(api_->parse_featured(send(*api_->featured_call(1, 20, now())).body, page, error))
        << error.message;
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].goods_id, products(1)[0].id);
    EXPECT_TRUE(fake_->refusals().empty()) << fake_->refusals().front();
    EXPECT_EQ(fake_->calls("jd.union.open.promotion.common.get"), 3u);
    EXPECT_EQ(fake_->calls(), 5u);
}

TEST_F(JdFakeTest, EachFailureBecomesItsKind) {
    fake_->set_products(products(2));
    for (const auto& k : union_fakes::failure_kinds()) {
        fake_->fail_next(k.failure);
        const auto error = convert_error(fake_keys());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, k.kind) << static_cast<int>(k.failure);
        // The failure is used once.
        EXPECT_FALSE(convert_error(fake_keys()));
    }
    EXPECT_TRUE(fake_->refusals().empty());
}

TEST_F(JdFakeTest, BrokenRulesAreRefusedAndRecorded) {
    Keys wrong_secret = fake_keys();
    wrong_secret["app_secret"] = "notTheSecret";
    Keys other_position = fake_keys();
    other_position["position_id"] = "1";
    ASSERT_NO_FATAL_FAILURE(expect_convert_refusals({
        {wrong_secret, 0, ErrorKind::signature},
        {other_position, 0, ErrorKind::refused},
        {fake_keys(), 7 * 60, ErrorKind::arguments},
    }));
    const std::size_t refused = fake_->refusals().size();
    // A coupon link that is not the product's best one is refused too.
    fake_->set_products(products(1));
    Row row = row_with(products(1)[0].id.c_str(), "https://coupon.m.jd.com/coupons/show.action?key=forged");
    std::vector<std::optional<std::string>> links;
    Error error;
    EXPECT_FALSE(api_->parse_links(send(api_->links_call({&row}, Page{}, now())).body, {&row}, links, error));
    EXPECT_EQ(error.kind, ErrorKind::refused);
    EXPECT_EQ(fake_->refusals().size(), refused + 1);
}

}  // namespace
