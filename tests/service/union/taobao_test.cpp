// Taobao's calls and answers against TOP's documents: the signatures, each call's exact parameters, what the
// documented answer shapes become, and the loopback fake agreeing with the Api over HTTPS.
#include <gtest/gtest.h>

#include "api.h"
#include "certificates.h"
#include "fake_base.h"
#include "platform_fake_test.h"
#include "signing.h"

namespace {

using namespace mihuotong::service::union_api;
using Fields = std::map<std::string, std::string>;

// 2016-01-01 12:00:00 in Beijing.
constexpr std::int64_t noon = 1451620800;

std::unique_ptr<Api> make_api(Keys keys) {
    const Platform* p = find_platform("taobao");
    EXPECT_NE(p, nullptr);
    return p->make(keys);
}

Keys demo_keys(const char* sign_method = nullptr) {
    Keys keys = {{"app_key", "demoKey"},
                 {"app_secret", "testSecret"},
                 {"adzone_id", "987654"},
                 {"material_id", "13366"}};
    if (sign_method != nullptr) {
        keys["sign_method"] = sign_method;
    }
    return keys;
}

TEST(TaobaoPlatform, KeysAndGateway) {
    const Platform* p = find_platform("taobao");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->default_gateway, "https://eco.taobao.com/router/rest");
    auto rules = union_fakes::key_rules(*p);
    ASSERT_EQ(rules.count("app_secret"), 1u);
    EXPECT_TRUE(rules["app_secret"]->secret);
    EXPECT_TRUE(rules["app_key"]->required);
    EXPECT_EQ(rules["adzone_id"]->kind, KeyKind::id);
    ASSERT_EQ(rules.count("sign_method"), 1u);
    EXPECT_FALSE(rules["sign_method"]->required);
    EXPECT_EQ(rules["sign_method"]->choices.size(), 2u);
    // The featured list's keys: a table that names them must not be refused as unknown.
    for (const char* name : {"material_id", "site_id"}) {
        ASSERT_EQ(rules.count(name), 1u) << name;
        EXPECT_FALSE(rules[name]->required) << name;
        EXPECT_EQ(rules[name]->kind, KeyKind::id) << name;
    }
    for (const auto& [name, rule] : rules) {
        EXPECT_EQ(rule->secret, name == "app_secret") << name;
    }
}

// Each call's parameters exactly, signed as the sign_method says, with nothing secret in the body.
TEST(TaobaoCalls, ExactParametersAndSignature) {
    const Context c{noon, "", ""};
    const Fields common = {
        {"app_key", "demoKey"}, {"timestamp", "2016-01-01 12:00:00"}, {"v", "2.0"}, {"format", "json"}};
    const struct {
        const char* sign_method;
        std::function<Call(const Api&)> make;
        Fields business;
    } cases[] = {
        {"md5",
         [&](const Api& a) {
             return a.search_call({"手机 壳&1", 3, 40}, c);
         },
         {{"method", "taobao.tbk.dg.material.optional"},
          {"q", "手机 壳&1"},
          {"adzone_id", "987654"},
          {"page_no", "3"},
          {"page_size", "40"}}},
        {"hmac",
         [&](const Api& a) {
             return a.search_call({"鞋", 1, 20}, c);
         },
         {{"method", "taobao.tbk.dg.material.optional"},
          {"q", "鞋"},
          {"adzone_id", "987654"},
          {"page_no", "1"},
          {"page_size", "20"}}},
        {"md5",
         [&](const Api& a) { return a.convert_call("652458763522", true, c); },
         {{"method", "taobao.tbk.item.convert"},
          {"fields", "num_iid,click_url"},
          {"num_iids", "652458763522"},
          {"adzone_id", "987654"}}},
        {"hmac",
         [&](const Api& a) { return *a.featured_call(2, 50, c); },
         {{"method", "taobao.tbk.dg.optimus.material"},
          {"material_id", "13366"},
          {"adzone_id", "987654"},
          {"page_no", "2"},
          {"page_size", "50"}}},
    };
    for (const auto& k : cases) {
        auto api = make_api(demo_keys(k.sign_method));
        const Call call = k.make(*api);
        Fields got = union_fakes::posted_form(call, "testSecret");
        const std::string sign = got["sign"];
        const std::string s = union_fakes::signed_pairs(got);
        if (std::string(k.sign_method) == "hmac") {
            EXPECT_EQ(sign, upper(hmac_md5_hex("testSecret", s))) << call.body;
        } else {
            EXPECT_EQ(sign, union_fakes::md5_wrapped("testSecret", s)) << call.body;
        }
        got.erase("sign");
        Fields want = common;
        want["sign_method"] = k.sign_method;
        want.insert(k.business.begin(), k.business.end());
        EXPECT_EQ(got, want) << call.body;
    }
}

TEST(TaobaoCalls, OptionalKeys) {
    Keys keys = demo_keys();
    keys.erase("material_id");
    auto api = make_api(keys);
    const Call call = api->search_call({"x", 1, 20}, {noon, "", ""});
    EXPECT_EQ(union_fakes::form_fields(call.body)["sign_method"], "md5");
    EXPECT_FALSE(api->featured_call(1, 20, {noon, "", ""}));
    // The PID's second part goes with the featured call only where the file gives it.
    keys = demo_keys();
    EXPECT_EQ(
        union_fakes::form_fields(make_api(keys)->featured_call(1, 20, {noon, "", ""})->body).count("site_id"),
        0u);
    keys["site_id"] = "555";
    EXPECT_EQ(union_fakes::form_fields(make_api(keys)->featured_call(1, 20, {noon, "", ""})->body)["site_id"],
              "555");
    EXPECT_EQ(api->max_page_size(), 100);
    EXPECT_EQ(api->link_calls(), LinkCalls::in_answer);
}

// The documented item shape, with the edges that matter.
const char* search_answer =
    R"({"tbk_dg_material_optional_response":{"total_results":6,"result_list":{"map_data":[
 {"item_id":"652458763522","title":"手机壳","shop_title":"壳店","pict_url":"//img.alicdn.com/a.jpg",
  "zk_final_price":"19.90","reserve_price":"59.00","coupon_amount":"5","volume":1200,
  "coupon_share_url":"//uland.taobao.com/coupon/edetail?e=a","url":"//s.click.taobao.com/t?e=a"},
 {"item_id":"Xe9kAbC-encrypted","title":"无券","pict_url":"http://img.alicdn.com/b.jpg","zk_final_price":"7.5",
  "url":"//s.click.taobao.com/t?e=b","volume":0},
 {"item_id":3512345678901234567,"title":"券比价高","shop_title":"","pict_url":"https://img.alicdn.com/c.jpg",
  "zk_final_price":"3.00","coupon_amount":"10.00","coupon_share_url":"//uland.taobao.com/coupon/edetail?e=c",
  "url":"//s.click.taobao.com/t?e=c"},
 {"item_id":"4","title":"券为零","zk_final_price":"0.10","coupon_amount":"0","coupon_share_url":"//uland/x",
  "url":"//s.click.taobao.com/t?e=d"},
 {"item_id":"5","title":"没有价格"},
 "not an object"
]},"request_id":"r"}})";

TEST(TaobaoAnswers, SearchRowsMapExactly) {
    auto api = make_api(demo_keys());
    Page page;
    ASSERT_NO_FATAL_FAILURE(union_fakes::expect_search_rows(*api, search_answer, 4, page));
    union_fakes::expect_rows(
        page.rows, {
                       {"652458763522", false, "壳店", "14.90", "19.90", "1200", true,
                        "https://img.alicdn.com/a.jpg", "", "https://uland.taobao.com/coupon/edetail?e=a"},
                       {"Xe9kAbC-encrypted", false, std::nullopt, "7.50", "7.50", "0", true,
                        "https://img.alicdn.com/b.jpg", "", "https://s.click.taobao.com/t?e=b"},
                       {"3512345678901234567", true, std::nullopt, "0.00", "3.00", std::nullopt, false,
                        "https://img.alicdn.com/c.jpg", "", "https://uland.taobao.com/coupon/edetail?e=c"},
                       {"4", false, std::nullopt, "0.10", "0.10", std::nullopt, false, "", "",
                        "https://s.click.taobao.com/t?e=d"},
                   });
    EXPECT_EQ(page.rows[0].name, "手机壳");
}

TEST(TaobaoAnswers, EmptyResultAndFeaturedLinks) {
    auto api = make_api(demo_keys());
    Page page;
    Error error;
    ASSERT_TRUE(
        api->parse_search(R"({"tbk_dg_material_optional_response":{"total_results":0}})", page, error));
    EXPECT_TRUE(page.rows.empty());
    const char* featured = R"({"tbk_dg_optimus_material_response":{"result_list":{"map_data":[
      {"item_id":"7","title":"精选","zk_final_price":"10","coupon_amount":2,"click_url":"//s.click/x",
       "coupon_click_url":"//uland/y"},
      {"item_id":"8","title":"无券精选","zk_final_price":"10","click_url":"//s.click/z"}]}}})";
    ASSERT_TRUE(api->parse_featured(featured, page, error)) << error.message;
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].price, "8.00");
    EXPECT_EQ(page.rows[0].link, std::optional<std::string>("https://uland/y"));
    EXPECT_EQ(page.rows[1].link, std::optional<std::string>("https://s.click/z"));
    // A featured answer is not a search answer.
    EXPECT_FALSE(api->parse_search(featured, page, error));
    EXPECT_EQ(error.kind, ErrorKind::malformed);
}

TEST(TaobaoAnswers, ConvertGivesTheClickUrl) {
    auto api = make_api(demo_keys());
    std::string link;
    Error error;
    ASSERT_TRUE(api->parse_convert(
        R"({"tbk_item_convert_response":{"results":{"n_tbk_item":[{"num_iid":652458763522,"click_url":"//s.click.taobao.com/t?e=z"}]}}})",
        link, error));
    EXPECT_EQ(link, "https://s.click.taobao.com/t?e=z");
    EXPECT_FALSE(
        api->parse_convert(R"({"tbk_item_convert_response":{"results":{"n_tbk_item":[]}}})", link, error));
    EXPECT_EQ(error.kind, ErrorKind::refused);
}

TEST(TaobaoAnswers, ErrorResponsesKeepCodeAndMessage) {
    const union_fakes::ErrorAnswer cases[] = {
        {R"({"error_response":{"code":25,"msg":"Invalid signature","request_id":"r"}})", ErrorKind::signature,
         "25", "Invalid signature"},
        {R"({"error_response":{"code":24,"msg":"Missing signature"}})", ErrorKind::signature, "24",
         "Missing signature"},
        {R"({"error_response":{"code":29,"msg":"Invalid app Key"}})", ErrorKind::credentials, "29",
         "Invalid app Key"},
        {R"({"error_response":{"code":27,"msg":"Invalid session","sub_code":"session-is-blank","sub_msg":"空"}})",
         ErrorKind::credentials, "27/session-is-blank", "Invalid session: 空"},
        {R"({"error_response":{"code":11,"msg":"Insufficient isv permissions"}})", ErrorKind::credentials,
         "11", "Insufficient isv permissions"},
        {R"({"error_response":{"code":7,"msg":"App Call Limited","sub_code":"accesscontrol.limited-by-app-access-count","sub_msg":"This ban will last for 1 more seconds"}})",
         ErrorKind::too_frequent, "7/accesscontrol.limited-by-app-access-count",
         "App Call Limited: This ban will last for 1 more seconds"},
        {R"({"error_response":{"code":41,"msg":"Invalid arguments:page_size"}})", ErrorKind::arguments, "41",
         "Invalid arguments:page_size"},
        {R"({"error_response":{"code":31,"msg":"Invalid timestamp"}})", ErrorKind::arguments, "31",
         "Invalid timestamp"},
        {R"({"error_response":{"code":15,"msg":"Remote service error","sub_code":"isv.invalid-parameter","sub_msg":"q 不能为空"}})",
         ErrorKind::arguments, "15/isv.invalid-parameter", "Remote service error: q 不能为空"},
        {R"({"error_response":{"code":15,"msg":"Remote service error","sub_code":"isv.item-not-exist","sub_msg":"商品不存在"}})",
         ErrorKind::refused, "15/isv.item-not-exist", "Remote service error: 商品不存在"},
        {R"({"error_response":{"code":"50","msg":"Remote service timeout"}})", ErrorKind::refused, "50",
         "Remote service timeout"},
    };
    auto api = make_api(demo_keys());
    for (const auto& k : cases) {
        Page page;
        Error error;
        std::string link;
        SCOPED_TRACE(k.body);
        EXPECT_FALSE(api->parse_search(k.body, page, error));
        union_fakes::expect_error(error, k);
        Error convert_error;
        EXPECT_FALSE(api->parse_convert(k.body, link, convert_error));
        EXPECT_EQ(convert_error.kind, k.kind);
    }
}

TEST(TaobaoAnswers, MalformedAnswersAreMalformedWithAShortReason) {
    const std::string bodies[] = {
        R"({"something_else":{}})",
        R"({"tbk_dg_material_optional_response":"text"})",
        R"({"tbk_dg_material_optional_response":{"result_list":{"map_data":{"a":1}}}})",
        R"({"tbk_dg_material_optional_response":{"result_list":{"map_data":[)" + std::string(50000, '{'),
    };
    auto api = make_api(demo_keys());
    union_fakes::expect_malformed_searches(*api, bodies);
}

// The fake and the Api over HTTPS on loopback.
class TaobaoFakeTest : public union_fakes::PlatformFakeTest {
  protected:
    TaobaoFakeTest() : PlatformFakeTest("taobao") {}
};

std::vector<union_fakes::FakeProduct> products(int n) {
    std::vector<union_fakes::FakeProduct> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({"6524587635" + std::to_string(10 + i), "商品" + std::to_string(i), i % 2 ? "" : "店",
                       1999, i % 3 == 0 ? 500 : 0, std::to_string(100 * i)});
    }
    return out;
}

TEST_F(TaobaoFakeTest, SearchPagesLinksAndSingleIdAgree) {
    const auto all = products(7);
    fake_->set_products(all);
    for (const char* sign_method : {"md5", "hmac"}) {
        Keys keys = fake_keys();
        keys["sign_method"] = sign_method;
        auto api = make_api(keys);
        const auto sent = send(api->search_call({"手机 壳", 2, 3}, now()));
        ASSERT_EQ(sent.status, 200) << sign_method;
        Page page;
        Error error;
        ASSERT_TRUE(api->parse_search(sent.body, page, error)) << error.message;
        ASSERT_EQ(page.rows.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& p = all[3 + i];
            EXPECT_EQ(page.rows[i].goods_id, p.id);
            EXPECT_EQ(page.rows[i].link, std::optional<std::string>(fake_->link_for(p)));
            EXPECT_NE(page.rows[i].link->find(keys["adzone_id"]), std::string::npos);
        }
        EXPECT_EQ(page.rows[0].price, "14.99");  // 19.99 - 5 for the product with a coupon
        EXPECT_EQ(page.rows[0].market_price, "19.99");
        EXPECT_EQ(page.rows[1].price, "19.99");
    }
    EXPECT_EQ(fake_->last_keyword(), "手机 壳");
    EXPECT_EQ(fake_->calls("taobao.tbk.dg.material.optional"), 2u);

    const auto sent = send(api_->convert_call("600000000001", true, now()));
    std::string link;
    Error error;
    ASSERT_TRUE(api_->parse_convert(sent.body, link, error)) << error.message;
    EXPECT_EQ(link, fake_->link_for_id("600000000001"));

    fake_->set_featured(products(2));
    const auto featured = send(*api_->featured_call(1, 20, now()));
    Page page;
    ASSERT_TRUE(api_->parse_featured(featured.body, page, error)) << error.message;
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].link, std::optional<std::string>(fake_->link_for(products(2)[0])));
    EXPECT_TRUE(fake_->refusals().empty()) << fake_->refusals().front();
    EXPECT_EQ(fake_->calls(), 4u);
}

TEST_F(TaobaoFakeTest, BrokenRulesAreRefusedAndRecorded) {
    Keys wrong_secret = fake_keys();
    wrong_secret["app_secret"] = "notTheSecret";
    Keys wrong_key = fake_keys();
    wrong_key["app_key"] = "otherKey";
    Keys other_adzone = fake_keys();
    other_adzone["adzone_id"] = "1";
    ASSERT_NO_FATAL_FAILURE(expect_convert_refusals({
        {wrong_secret, 0, ErrorKind::signature},
        {wrong_key, 0, ErrorKind::credentials},
        {other_adzone, 0, ErrorKind::arguments},
        {fake_keys(), -11 * 60, ErrorKind::arguments},
    }));
}

}  // namespace
