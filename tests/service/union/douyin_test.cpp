// Douyin's calls against its documents: the signature over param_json, the exact parameters of each call,
// the products and links read from documented answers, every documented error, malformed answers, and the
// calls driven against the loopback fake over HTTPS.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "api.h"
#include "certificates.h"
#include "platform_fake_test.h"

namespace {

using namespace mihuotong::service::union_api;

const Platform& douyin() {
    return *find_platform("douyin");
}

Keys demo_keys(const std::string& sign_method = "") {
    Keys k = {{"app_key", "1234567890"},
              {"app_secret", "demoSecret"},
              {"pid", "dy_107_1234_5678"},
              {"auth_subject_type", "DouKe"},
              {"auth_id", "998877"}};
    if (!sign_method.empty()) {
        k["sign_method"] = sign_method;
    }
    return k;
}

// 2024-01-01 12:00:00 in Beijing.
const std::int64_t noon = 1704081600;

std::map<std::string, std::string> query_of(const std::string& query) {
    std::map<std::string, std::string> out;
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    for (const auto& [k, v] : params) {
        out[k] = v;
    }
    return out;
}

TEST(DouyinSigning, OurWorkedExampleForBothMethods) {
    const struct {
        const char* sign_method;
        const char* sign;
    } cases[] = {
        {"md5", "4ba9966a7c4d8e31a4e42c5236fb8e25"},
        {"hmac-sha256", "1029024a878bd57296509357788d3d6254e50ff7a9c1f0e8ab11ee3d0a6b3275"},
        {"", "1029024a878bd57296509357788d3d6254e50ff7a9c1f0e8ab11ee3d0a6b3275"},  // the default
    };
    for (const auto& c : cases) {
        const auto api = douyin().make(demo_keys(c.sign_method));
        const Call call = api->search_call({"dress", 1, 20}, {noon, "tok", ""});
        EXPECT_EQ(call.body, R"({"page":1,"page_size":20,"search_type":0,"sort_type":1,"title":"dress"})");
        auto q = query_of(call.query);
        EXPECT_EQ(q["sign"], c.sign) << c.sign_method;
        EXPECT_EQ(q["sign_method"], *c.sign_method ? c.sign_method : "hmac-sha256");
        EXPECT_EQ(q["timestamp"], "2024-01-01 12:00:00");
    }
}

TEST(DouyinSigning, ParamJsonKeepsHtmlCharactersAndChineseAsTheyAre) {
    const auto api = douyin().make(demo_keys());
    const Call call = api->search_call({"连衣裙 <a&b> \"x\"\\", 2, 20}, {noon, "tok", ""});
    EXPECT_EQ(call.body,
              "{\"page\":2,\"page_size\":20,\"search_type\":0,\"sort_type\":1,\"title\":\"连衣裙 <a&b> "
              "\\\"x\\\"\\\\\"}");
}

TEST(DouyinCalls, EachCallsParameters) {
    const auto api = douyin().make(demo_keys());
    const Context ctx{noon, "tok-1", ""};
    Row row;
    row.goods_id = "3400312511185213726";
    row.goods_id_is_number = true;
    row.link_hint = "https://haohuo.jinritemai.com/views/product/item2?id=3400312511185213726";
    Row bare = row;
    bare.link_hint.clear();
    const struct {
        const char* what;
        Call call;
        const char* path;
        const char* body;
        bool with_token;
    } cases[] = {
        {"search", api->search_call({"dress", 3, 20}, ctx), "/buyin/kolMaterialsProductsSearch",
         R"({"page":3,"page_size":20,"search_type":0,"sort_type":1,"title":"dress"})", true},
        {"search without keyword", api->search_call({"", 1, 20}, ctx), "/buyin/kolMaterialsProductsSearch",
         R"({"page":1,"page_size":20,"search_type":0,"sort_type":1})", true},
        {"links", api->links_call({&row}, {}, ctx), "/buyin/kolProductShare",
         R"({"need_share_link":true,"pid":"dy_107_1234_5678","product_url":"https://haohuo.jinritemai.com/views/product/item2?id=3400312511185213726"})",
         true},
        {"links without address", api->links_call({&bare}, {}, ctx), "/buyin/kolProductShare",
         R"({"need_share_link":true,"pid":"dy_107_1234_5678","product_url":"https://haohuo.jinritemai.com/views/product/detail?id=3400312511185213726"})",
         true},
        {"convert", api->convert_call("3400312511185213726", true, ctx), "/buyin/kolProductShare",
         R"({"need_share_link":true,"pid":"dy_107_1234_5678","product_url":"https://haohuo.jinritemai.com/views/product/detail?id=3400312511185213726"})",
         true},
        {"token.create", api->token_call(std::nullopt, ctx), "/token/create",
         R"({"auth_id":"998877","auth_subject_type":"DouKe","code":"","grant_type":"authorization_self"})",
         false},
        {"token.refresh", api->token_call(std::string("ref-1"), ctx), "/token/refresh",
         R"({"grant_type":"refresh_token","refresh_token":"ref-1"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call.path, c.path);
        EXPECT_EQ(c.call.body, c.body);
        EXPECT_EQ(c.call.content_type, "application/json");
        auto q = query_of(c.call.query);
        std::string method = std::string(c.path).substr(1);
        std::replace(method.begin(), method.end(), '/', '.');
        EXPECT_EQ(q["method"], method);
        EXPECT_EQ(q["app_key"], "1234567890");
        EXPECT_EQ(q["v"], "2");
        EXPECT_EQ(q["timestamp"], "2024-01-01 12:00:00");
        EXPECT_EQ(q.count("param_json"), 0u);
        EXPECT_EQ(q.count("access_token"), c.with_token ? 1u : 0u);
        if (c.with_token) {
            EXPECT_EQ(q["access_token"], "tok-1");
        }
        for (const auto& [name, value] : q) {
            EXPECT_FALSE(value.empty()) << name;
        }
        EXPECT_EQ(c.call.query.find("demoSecret"), std::string::npos);
        EXPECT_EQ(c.call.body.find("demoSecret"), std::string::npos);
        EXPECT_NE(c.call.query.find("timestamp=2024-01-01%2012%3A00%3A00"), std::string::npos);
    }
    EXPECT_EQ(api->max_page_size(), 20);
    EXPECT_EQ(api->link_calls(), LinkCalls::one_each);
    EXPECT_TRUE(api->needs_token());
    EXPECT_FALSE(api->featured_call(1, 20, ctx));
}

TEST(DouyinPlatform, KeysAndGateway) {
    const Platform& p = douyin();
    EXPECT_STREQ(p.default_gateway, "https://openapi-fxg.jinritemai.com");
    std::map<std::string, const KeyRule*> keys;
    for (const KeyRule& k : p.keys) {
        keys[k.name] = &k;
    }
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_TRUE(keys.at("app_secret")->secret);
    for (const char* name : {"app_key", "pid", "auth_subject_type", "auth_id"}) {
        EXPECT_TRUE(keys.at(name)->required) << name;
        EXPECT_FALSE(keys.at(name)->secret) << name;
    }
    EXPECT_FALSE(keys.at("sign_method")->required);
    EXPECT_EQ(keys.count("gateway") + keys.count("calls_per_second"), 0u);
}

const char* const search_answer =
    R"({"code":10000,"msg":"success","sub_code":"","sub_msg":"","log_id":"x","data":{
 "total":6,"products":[
  {"product_id":3400312511185213726,"title":"连衣裙","price":1999,"coupon_price":1499,"sales":1234,
   "cover":"//p3.ecombdimg.com/a.jpeg","detail_url":"http://haohuo.jinritemai.com/views/product/item2?id=3400312511185213726",
   "shop_name":"maggie测试小铺"},
  {"product_id":9223372036854775807,"title":"无券","price":5000,"cover":"https://p3.ecombdimg.com/b.jpeg","sales":0},
  {"product_id":"3400312511185213727","title":"券后为零","price":800,"coupon_price":0,"shop_name":""},
  {"product_id":3400312511185213728,"title":"券后高于原价","price":800,"coupon_price":900},
  {"product_id":3400312511185213729,"title":"无价"},
  "not an object"
 ]}})";

TEST(DouyinSearch, RowsFromTheDocumentedAnswer) {
    const auto api = douyin().make(demo_keys());
    Page page;
    ASSERT_NO_FATAL_FAILURE(union_fakes::expect_search_rows(*api, search_answer, 4, page));
    union_fakes::expect_rows(
        page.rows, {
                       {"3400312511185213726", true, "maggie测试小铺", "14.99", "19.99", "1234", true,
                        "https://p3.ecombdimg.com/a.jpeg",
                        "https://haohuo.jinritemai.com/views/product/item2?id=3400312511185213726"},
                       {"9223372036854775807", true, std::nullopt, "50.00", "50.00", "0", true,
                        "https://p3.ecombdimg.com/b.jpeg"},
                       {"3400312511185213727", false, std::nullopt, "8.00", "8.00", std::nullopt, false, ""},
                       {"3400312511185213728", true, std::nullopt, "8.00", "8.00", std::nullopt, false, ""},
                   });
    EXPECT_EQ(page.rows[0].name, "连衣裙");
}

TEST(DouyinSearch, NoProductsIsAnEmptyPage) {
    const auto api = douyin().make(demo_keys());
    for (const char* body : {R"({"code":10000,"msg":"success","data":{"total":0}})",
                             R"({"code":10000,"msg":"success","data":{"total":0,"products":[]}})"}) {
        Page page;
        page.rows.resize(3);
        Error error;
        EXPECT_TRUE(api->parse_search(body, page, error)) << body;
        EXPECT_TRUE(page.rows.empty());
    }
}

TEST(DouyinErrors, EveryDocumentedShapeHasItsKindAndCode) {
    const auto api = douyin().make(demo_keys());
    const struct {
        int code;
        const char* msg;
        const char* sub_code;
        const char* sub_msg;
        ErrorKind kind;
        const char* our_code;
    } cases[] = {
        {40003, "非法的参数", "isv.signature-invalid", "签名校验失败", ErrorKind::signature,
         "40003 isv.signature-invalid"},
        {40001, "缺少必选参数", "isv.signature-missing", "", ErrorKind::signature,
         "40001 isv.signature-missing"},
        {40003, "非法的参数", "isv.access-token-expired", "access_token已过期", ErrorKind::token_expired,
         "40003 isv.access-token-expired"},
        {40003, "非法的参数", "isv.access-token-no-existed", "access_token不存在", ErrorKind::token_expired,
         "40003 isv.access-token-no-existed"},
        {40003, "非法的参数", "isv.access-token-invalid", "app_key和access_token不匹配",
         ErrorKind::credentials, "40003 isv.access-token-invalid"},
        {30001, "操作权限不足", "", "", ErrorKind::credentials, "30001"},
        {30002, "IP不在白名单内", "isv.invalid_ip", "", ErrorKind::credentials, "30002 isv.invalid_ip"},
        {40004, "非法的参数", "isv.parameter-invalid:4097", "参数校验失败: 无效分页大小",
         ErrorKind::arguments, "40004 isv.parameter-invalid:4097"},
        {40003, "非法的参数", "isv.parameter-format-invalid", "业务参数json解析失败", ErrorKind::arguments,
         "40003 isv.parameter-format-invalid"},
        {50002, "业务处理失败", "isv.business-failed:4195", "今日访问商品数已达上限", ErrorKind::too_frequent,
         "50002 isv.business-failed:4195"},
        {60000, "超过限流限制", "", "", ErrorKind::too_frequent, "60000"},
        {50002, "业务处理失败", "isv.business-failed:4173", "无效百应ID", ErrorKind::refused,
         "50002 isv.business-failed:4173"},
        {20000, "系统错误", "isp.service-error:256", "服务打瞌睡了，请稍后再试", ErrorKind::refused,
         "20000 isp.service-error:256"},
    };
    for (const auto& c : cases) {
        const std::string body = "{\"code\":" + std::to_string(c.code) + ",\"msg\":\"" + c.msg +
                                 "\",\"sub_code\":\"" + c.sub_code + "\",\"sub_msg\":\"" + c.sub_msg +
                                 "\",\"log_id\":\"1\",\"data\":{}}";
        SCOPED_TRACE(body);
        Page page;
        std::string link;
        Token token;
        Error a, b, t;
        EXPECT_FALSE(api->parse_search(body, page, a));
        EXPECT_FALSE(api->parse_convert(body, link, b));
        EXPECT_FALSE(api->parse_token(body, noon, token, t));
        for (const Error* e : {&a, &b, &t}) {
            EXPECT_EQ(e->kind, c.kind);
            EXPECT_EQ(e->code, c.our_code);
            EXPECT_NE(e->message.find(c.msg), std::string::npos);
            EXPECT_NE(e->message.find(c.sub_msg), std::string::npos);
        }
    }
}

TEST(DouyinErrors, MalformedAnswersAreMalformed) {
    const auto api = douyin().make(demo_keys());
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string cases[] = {
        R"({"msg":"success"})",
        R"({"code":"ten thousand"})",
        R"({"code":10000,"msg":"success"})",
        R"({"code":10000,"data":[]})",
        R"({"code":10000,"data":{"products":{}}})",
        R"({"code":10000,"data":)" + deep + "}",
    };
    union_fakes::expect_malformed_searches(*api, cases);
}

TEST(DouyinLinks, TheShareLinkServesPhoneAndDesktop) {
    const auto api = douyin().make(demo_keys());
    const struct {
        const char* data;
        const char* link;  // nullptr: no link
    } cases[] = {
        {R"({"dy_deeplink":"snssdk1128://x","share_link":"https://haohuo.jinritemai.com/s?id=1","dy_zlink":"https://z.douyin.com/a"})",
         "https://haohuo.jinritemai.com/s?id=1"},
        {R"({"dy_deeplink":"snssdk1128://x","dy_zlink":"https://z.douyin.com/a"})", "https://z.douyin.com/a"},
        {R"({"dy_deeplink":"snssdk1128://x"})", "snssdk1128://x"},
        {R"({"dy_password":"口令"})", nullptr},
    };
    Row row;
    row.goods_id = "1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const std::string body = std::string(R"({"code":10000,"msg":"success","data":)") + c.data + "}";
        std::string link;
        Error error;
        EXPECT_EQ(api->parse_convert(body, link, error), c.link != nullptr);
        std::vector<std::optional<std::string>> links;
        EXPECT_EQ(api->parse_links(body, {&row}, links, error), c.link != nullptr);
        if (c.link) {
            EXPECT_EQ(link, c.link);
            ASSERT_EQ(links.size(), 1u);
            EXPECT_EQ(links[0], std::optional<std::string>(c.link));
        } else {
            EXPECT_EQ(error.kind, ErrorKind::malformed);
        }
    }
}

TEST(DouyinLinks, AProductThePlatformWillNotShareHasNoLinkButTheCapStopsThePage) {
    const auto api = douyin().make(demo_keys());
    Row row;
    row.goods_id = "1";
    std::vector<std::optional<std::string>> links;
    Error error;
    EXPECT_TRUE(api->parse_links(
        R"({"code":50002,"msg":"业务处理失败","sub_code":"isv.business-failed:4132","sub_msg":"商品没有加入精选联盟"})",
        {&row}, links, error));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0]);
    EXPECT_FALSE(api->parse_links(
        R"({"code":50002,"msg":"业务处理失败","sub_code":"isv.business-failed:4195","sub_msg":"今日访问商品数已达上限"})",
        {&row}, links, error));
    EXPECT_EQ(error.kind, ErrorKind::too_frequent);
}

TEST(DouyinToken, ExpiryFromTheAnswer) {
    const auto api = douyin().make(demo_keys());
    const struct {
        const char* data;
        std::int64_t expires_at;  // 0: refused as malformed
    } cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_in":604800})", noon + 604800},
        {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", noon + 3600},
        {R"({"access_token":"a","refresh_token":"r","expires_in":1704168000})", 1704168000},
        {R"({"access_token":"a","refresh_token":"r"})", 0},
        {R"({"access_token":"","refresh_token":"r","expires_in":60})", 0},
        {R"({"access_token":"a","expires_in":60})", 0},
        {R"({"access_token":"a","refresh_token":"r","expires_in":0})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Token token;
        Error error;
        const std::string body = std::string(R"({"code":10000,"msg":"success","data":)") + c.data + "}";
        ASSERT_EQ(api->parse_token(body, noon, token, error), c.expires_at != 0);
        if (c.expires_at != 0) {
            EXPECT_EQ(token.access_token, "a");
            EXPECT_EQ(token.refresh_token, "r");
            EXPECT_EQ(token.expires_at, c.expires_at);
        } else {
            EXPECT_EQ(error.kind, ErrorKind::malformed);
        }
    }
}

// The Api's calls sent to the fake over HTTPS, as the gateway would send them.
class DouyinAgainstFake : public union_fakes::PlatformFakeTest {
  protected:
    DouyinAgainstFake() : PlatformFakeTest("douyin") {}

    Context ctx() const { return {static_cast<std::int64_t>(std::time(nullptr)), token_.access_token, ""}; }

    // The answer's body; "" when none came.
    std::string send(const Call& c) const { return PlatformFakeTest::send(c).body; }

    void get_token() {
        Error error;
        ASSERT_TRUE(api_->parse_token(send(api_->token_call(std::nullopt, ctx())), ctx().now, token_, error))
            << error.code << " " << error.message;
    }

    Token token_;
};

TEST_F(DouyinAgainstFake, SearchLinksAndASingleIdFollowEveryRule) {
    get_token();
    std::vector<union_fakes::FakeProduct> products;
    for (int i = 0; i < 25; ++i) {
        products.push_back({"34003125111852137" + std::to_string(10 + i), "商品" + std::to_string(i), "小铺",
                            1999 + i, i % 2 ? 500 : 0, std::to_string(100 + i)});
    }
    fake_->set_products(products);
    Page page;
    Error error;
    ASSERT_TRUE(api_->parse_search(send(api_->search_call({"连衣裙 & <裙>", 2, 20}, ctx())), page, error))
        << error.code << " " << error.message;
    EXPECT_EQ(fake_->last_keyword(), "连衣裙 & <裙>");
    ASSERT_EQ(page.rows.size(), 5u);
    EXPECT_EQ(page.rows[0].goods_id, products[20].id);
    EXPECT_TRUE(page.rows[0].goods_id_is_number);
    EXPECT_EQ(page.rows[0].price, "20.19");
    EXPECT_EQ(page.rows[1].price, "15.20");
    EXPECT_EQ(page.rows[1].market_price, "20.20");
    for (const Row& row : page.rows) {
        std::vector<std::optional<std::string>> links;
        ASSERT_TRUE(api_->parse_links(send(api_->links_call({&row}, page, ctx())), {&row}, links, error))
            << error.message;
        ASSERT_EQ(links.size(), 1u);
        const auto& p =
            *std::find_if(products.begin(), products.end(),
                          [&](const union_fakes::FakeProduct& x) { return x.id == row.goods_id; });
        EXPECT_EQ(links[0], fake_->link_for(p));
    }
    std::string link;
    ASSERT_TRUE(
        api_->parse_convert(send(api_->convert_call("9223372036854775807", true, ctx())), link, error));
    EXPECT_EQ(link, fake_->link_for_id("9223372036854775807"));
    EXPECT_NE(link.find("dy_107000000000_1234_5678"), std::string::npos);
    EXPECT_EQ(fake_->calls("buyin.kolProductShare"), 6u);
    EXPECT_EQ(fake_->calls(), 8u);
    EXPECT_TRUE(fake_->refusals().empty());
}

TEST_F(DouyinAgainstFake, EachFailureReadsAsItsKind) {
    get_token();
    const struct {
        union_fakes::Failure failure;
        ErrorKind kind;
    } cases[] = {
        {union_fakes::Failure::signature, ErrorKind::signature},
        {union_fakes::Failure::credentials, ErrorKind::credentials},
        {union_fakes::Failure::too_frequent, ErrorKind::too_frequent},
        {union_fakes::Failure::arguments, ErrorKind::arguments},
        {union_fakes::Failure::malformed, ErrorKind::malformed},
        {union_fakes::Failure::token_expired, ErrorKind::token_expired},
    };
    for (const auto& c : cases) {
        fake_->fail_next(c.failure);
        Page page;
        Error error;
        EXPECT_FALSE(api_->parse_search(send(api_->search_call({"x", 1, 20}, ctx())), page, error));
        EXPECT_EQ(error.kind, c.kind) << error.code;
        // Once only: the next call goes through.
        EXPECT_TRUE(api_->parse_search(send(api_->search_call({"x", 1, 20}, ctx())), page, error))
            << error.code;
    }
    EXPECT_TRUE(fake_->refusals().empty());
}

TEST_F(DouyinAgainstFake, TokensAsTheDocumentsIssueThemAndBadCallsAreRefused) {
    get_token();
    const Token first = token_;
    Error error;
    // Long before its last hour, a refresh gives back the same pair and expiry.
    ASSERT_TRUE(
        api_->parse_token(send(api_->token_call(first.refresh_token, ctx())), ctx().now, token_, error))
        << error.message;
    EXPECT_EQ(token_.access_token, first.access_token);
    EXPECT_EQ(token_.refresh_token, first.refresh_token);
    EXPECT_NEAR(static_cast<double>(token_.expires_at), static_cast<double>(first.expires_at), 2);
    // A new self-authorisation: the new token works, and the old one for its hour.
    get_token();
    EXPECT_NE(token_.access_token, first.access_token);
    Page page;
    EXPECT_TRUE(api_->parse_search(send(api_->search_call({"x", 1, 20}, ctx())), page, error));
    EXPECT_TRUE(api_->parse_search(send(api_->search_call({"x", 1, 20}, {ctx().now, first.access_token, ""})),
                                   page, error));
    EXPECT_TRUE(fake_->refusals().empty());

    const struct {
        const char* what;
        Call call;
        ErrorKind kind;
    } refused[] = {
        {"unknown token", api_->search_call({"x", 1, 20}, {ctx().now, "made-up", ""}),
         ErrorKind::token_expired},
        {"stale timestamp", api_->search_call({"x", 1, 20}, {ctx().now - 3600, token_.access_token, ""}),
         ErrorKind::arguments},
        {"wrong secret",
         douyin()
             .make({{"app_key", "7012345678901234567"},
                    {"app_secret", "wrongSecret"},
                    {"pid", "dy_107000000000_1234_5678"},
                    {"auth_subject_type", "DouKe"},
                    {"auth_id", "1234567"}})
             ->search_call({"x", 1, 20}, ctx()),
         ErrorKind::signature},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(api_->parse_search(send(c.call), page, error)) << c.what;
        EXPECT_EQ(error.kind, c.kind) << c.what;
    }
    // A refresh token the platform never gave, and a position that is not the publisher's.
    Token renewed;
    EXPECT_FALSE(
        api_->parse_token(send(api_->token_call(std::string("made-up"), ctx())), ctx().now, renewed, error));
    EXPECT_EQ(error.kind, ErrorKind::refused);
    EXPECT_EQ(error.code, "50002 isv.business-failed:31009");
    const auto other_pid = douyin().make({{"app_key", "7012345678901234567"},
                                          {"app_secret", "testSecretDouyin"},
                                          {"pid", "dy_1_2_3"},
                                          {"auth_subject_type", "DouKe"},
                                          {"auth_id", "1234567"}});
    std::string link;
    EXPECT_FALSE(other_pid->parse_convert(send(other_pid->convert_call("3400312511185213726", true, ctx())),
                                          link, error));
    EXPECT_EQ(error.kind, ErrorKind::arguments);
    EXPECT_EQ(error.code, "40004 isv.parameter-invalid:4102");
    EXPECT_EQ(fake_->refusals().size(), 5u);
}

}  // namespace
