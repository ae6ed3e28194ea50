// JD's affiliate calls on the JOS gateway (京东联盟开放平台): form parameters with the business parameters as
// one JSON text in 360buy_param_json, signed with the app secret; the answers carry their result as a JSON
// text of its own. One link call per product, made with the product's best coupon where it has one.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "api.h"
#include "json_read.h"
#include "signing.h"

namespace mihuotong::service::union_api {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr const char* search_method = "jd.union.open.goods.query";
constexpr const char* link_method = "jd.union.open.promotion.common.get";
constexpr const char* featured_method = "jd.union.open.goods.jingfen.query";
// The channel of the featured list when the file names none: 22, 实时热销榜.
constexpr const char* default_elite_id = "22";
constexpr int featured_page_max = 50;

struct JdKeys {
    std::string app_key;
    std::string secret;
    std::string site_id;
    std::string position_id;
    std::string elite_id;
};

// JOS's gateway codes: 2 call limit; 4/5 version, 7/8 timestamp, 14/15 method; 11/12 signature; 18/19 app
// key.
ErrorKind kind_of_gateway_code(const std::string& code) {
    static const std::map<std::string, ErrorKind> kinds = {
        {"2", ErrorKind::too_frequent}, {"4", ErrorKind::arguments},    {"5", ErrorKind::arguments},
        {"7", ErrorKind::arguments},    {"8", ErrorKind::arguments},    {"14", ErrorKind::arguments},
        {"15", ErrorKind::arguments},   {"11", ErrorKind::signature},   {"12", ErrorKind::signature},
        {"18", ErrorKind::credentials}, {"19", ErrorKind::credentials},
    };
    const auto it = kinds.find(code);
    return it == kinds.end() ? ErrorKind::refused : it->second;
}

Error gateway_error(const rapidjson::Value& e) {
    const std::string zh = text_of(find(e, {"zh_desc"})).value_or("");
    const std::string en = text_of(find(e, {"en_desc"})).value_or("");
    const std::string code = text_of(find(e, {"code"})).value_or("");
    return {kind_of_gateway_code(code), code, zh.empty() ? en : (en.empty() ? zh : zh + " (" + en + ")")};
}

// "jd.union.open.goods.query" answers in "jd_union_open_goods_query_responce" (sic); "_response" is read too.
std::string response_member(const char* method, const char* ending) {
    std::string name(method);
    for (char& c : name) {
        c = c == '.' ? '_' : c;
    }
    return name + ending;
}

// The business result of a call: the outer answer's `result` member is a JSON text, parsed into `inner`,
// whose code 200 says yes; any other code is the platform's refusal in its own words.
bool result_of(const std::string& body, const char* method, const char* result, rapidjson::Document& inner,
               Error& error) {
    rapidjson::Document outer;
    std::string why;
    if (!parse_json(body, outer, why)) {
        error = {ErrorKind::malformed, "", "京东的回答不是 JSON: " + why};
        return false;
    }
    if (const rapidjson::Value* e = find(outer, {"error_response"}); e != nullptr && e->IsObject()) {
        error = gateway_error(*e);
        return false;
    }
    const rapidjson::Value* answer = find(outer, {response_member(method, "_responce").c_str()});
    if (answer == nullptr) {
        answer = find(outer, {response_member(method, "_response").c_str()});
    }
    const rapidjson::Value* text = find(answer, {result});
    if (text == nullptr || !text->IsString()) {
        error = {ErrorKind::malformed, "", std::string("京东的回答里没有 ") + result};
        return false;
    }
    if (!parse_json(std::string(text->GetString(), text->GetStringLength()), inner, why) ||
        !inner.IsObject()) {
        error = {ErrorKind::malformed, "", std::string("京东的 ") + result + " 不是 JSON 对象"};
        return false;
    }
    const auto code = integer_of(find(inner, {"code"}));
    if (code != 200) {
        error = {ErrorKind::refused, text_of(find(inner, {"code"})).value_or(""),
                 text_of(find(inner, {"message"})).value_or("")};
        return false;
    }
    return true;
}

// The best coupon's link (isBest 1), else the first coupon's; empty without coupons.
std::string best_coupon_link(const rapidjson::Value& sku) {
    const rapidjson::Value* list = find(sku, {"couponInfo", "couponList"});
    if (list == nullptr || !list->IsArray() || list->Empty()) {
        return "";
    }
    for (const rapidjson::Value& c : list->GetArray()) {
        if (integer_of(find(c, {"isBest"})) == 1) {
            return text_of(find(c, {"link"})).value_or("");
        }
    }
    return text_of(find(list->GetArray()[0], {"link"})).value_or("");
}

std::string first_image(const rapidjson::Value& sku) {
    const rapidjson::Value* list = find(sku, {"imageInfo", "imageList"});
    if (list == nullptr || !list->IsArray() || list->Empty()) {
        return "";
    }
    return https_address(text_of(find(list->GetArray()[0], {"url"})).value_or(""));
}

// lowestCouponPrice is the price after the best coupon; a product without one has only lowestPrice (the
// lowest promotion price) or its plain price.
std::optional<Money> paid_price(const rapidjson::Value& sku) {
    for (const char* name : {"lowestCouponPrice", "lowestPrice", "price"}) {
        if (auto m = yuan_of(find(sku, {"priceInfo", name}))) {
            return m;
        }
    }
    return std::nullopt;
}

// One SKU of a search or featured answer; false for one without an id, a name or a price.
bool row_of(const rapidjson::Value& sku, Row& row) {
    const rapidjson::Value* id = find(sku, {"skuId"});
    const auto id_text = text_of(id);
    const auto name = text_of(find(sku, {"skuName"}));
    const auto market = yuan_of(find(sku, {"priceInfo", "price"}));
    const auto paid = paid_price(sku);
    if (!id_text || id_text->empty() || !name || !market || !paid) {
        return false;
    }
    row.goods_id = *id_text;
    row.goods_id_is_number = id->IsNumber();
    row.name = *name;
    if (auto shop = text_of(find(sku, {"shopInfo", "shopName"})); shop && !shop->empty()) {
        row.shop = std::move(shop);
    }
    row.market_price = market->text();
    // Kept between nothing and the price before the coupon, however the answer writes it.
    row.price = after_coupon(*market, *market - *paid).text();
    const rapidjson::Value* sales = find(sku, {"inOrderCount30Days"});
    if (auto s = text_of(sales)) {
        row.sales_tip = std::move(s);
        row.sales_tip_is_number = sales->IsNumber();
    }
    row.thumb_url = first_image(sku);
    row.link_hint = best_coupon_link(sku);
    return true;
}

bool page_of(const std::string& body, const char* method, Page& out, Error& error) {
    rapidjson::Document inner;
    if (!result_of(body, method, "queryResult", inner, error)) {
        return false;
    }
    out = {};
    if (!rows_of(find(inner, {"data"}), row_of, out.rows)) {
        error = {ErrorKind::malformed, "", "京东的 data 不是数组"};
        return false;
    }
    return true;
}

// {"<request>":{"pageIndex":…,"pageSize":…, and the rest}}
std::string paged_request(const char* request, const char* name, const std::string& value,
                          bool value_is_number, int page, int page_size) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key(request);
    w.StartObject();
    w.Key(name);
    if (value_is_number) {
        w.RawValue(value.c_str(), value.size(), rapidjson::kNumberType);
    } else {
        w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }
    w.Key("pageIndex");
    w.Int(page);
    w.Key("pageSize");
    w.Int(page_size);
    w.EndObject();
    w.EndObject();
    return buf.GetString();
}

class JdApi : public Api {
  public:
    explicit JdApi(JdKeys keys) : keys_(std::move(keys)) {}

    // The keyword search's page-size maximum is not published where we looked; 20 is its documented default.
    int max_page_size() const override { return 20; }
    LinkCalls link_calls() const override { return LinkCalls::one_each; }
    // No lifetime is documented for union-click links; a day keeps one from outliving its coupon by much.

    Call search_call(const Query& q, const Context& c) const override {
        return call(search_method,
                    paged_request("goodsReqDTO", "keyword", q.keyword, false, q.page, q.page_size), c);
    }

    bool parse_search(const std::string& body, Page& out, Error& error) const override {
        return page_of(body, search_method, out, error);
    }

    Call links_call(const std::vector<const Row*>& rows, const Page&, const Context& c) const override {
        return link_call(rows.empty() ? "" : rows.front()->goods_id,
                         rows.empty() ? "" : rows.front()->link_hint, c);
    }

    bool parse_links(const std::string& body, const std::vector<const Row*>& rows,
                     std::vector<std::optional<std::string>>& links, Error& error) const override {
        std::string link;
        if (!parse_convert(body, link, error)) {
            return false;
        }
        links.assign(rows.size(), std::nullopt);
        if (!links.empty()) {
            links.front() = link;
        }
        return true;
    }

    Call convert_call(const std::string& goods_id, bool, const Context& c) const override {
        return link_call(goods_id, "", c);
    }

    bool parse_convert(const std::string& body, std::string& link, Error& error) const override {
        rapidjson::Document inner;
        if (!result_of(body, link_method, "getResult", inner, error)) {
            return false;
        }
        link = https_address(text_of(find(inner, {"data", "clickURL"})).value_or(""));
        if (link.empty()) {
            error = {ErrorKind::malformed, "", "京东的 getResult 里没有 clickURL"};
            return false;
        }
        return true;
    }

    std::optional<Call> featured_call(int page, int page_size, const Context& c) const override {
        return call(featured_method,
                    paged_request("goodsReq", "eliteId", keys_.elite_id, true, page,
                                  std::min(page_size, featured_page_max)),
                    c);
    }

    bool parse_featured(const std::string& body, Page& out, Error& error) const override {
        return page_of(body, featured_method, out, error);
    }

  private:
    Call link_call(const std::string& sku, const std::string& coupon_url, const Context& c) const {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        const std::string material = "https://item.jd.com/" + sku + ".html";
        w.StartObject();
        w.Key("promotionCodeReq");
        w.StartObject();
        w.Key("materialId");
        w.String(material.c_str(), static_cast<rapidjson::SizeType>(material.size()));
        w.Key("siteId");
        w.String(keys_.site_id.c_str(), static_cast<rapidjson::SizeType>(keys_.site_id.size()));
        w.Key("positionId");
        w.RawValue(keys_.position_id.c_str(), keys_.position_id.size(), rapidjson::kNumberType);
        if (!coupon_url.empty()) {
            w.Key("couponUrl");
            w.String(coupon_url.c_str(), static_cast<rapidjson::SizeType>(coupon_url.size()));
        }
        w.EndObject();
        w.EndObject();
        return call(link_method, buf.GetString(), c);
    }

    Call call(const char* method, const std::string& business, const Context& c) const {
        const Params params = {{"method", method},
                               {"app_key", keys_.app_key},
                               {"timestamp", beijing_time(c.now)},
                               {"format", "json"},
                               {"v", "1.0"},
                               {"sign_method", "md5"},
                               {"360buy_param_json", business}};
        return signed_form_call(params, md5_wrapped_signature(keys_.secret, params));
    }

    JdKeys keys_;
};

}  // namespace

Platform jd_platform() {
    return Platform{
        "jd",
        {
            {"app_key", KeyKind::text, true},
            {"app_secret", KeyKind::text, true, {}, true},
            {"site_id", KeyKind::id, true},
            {"position_id", KeyKind::id, true},
            {"elite_id", KeyKind::id, false},
        },
        "https://api.jd.com/routerjson",
        10,
        [](const Keys& keys) -> std::unique_ptr<Api> {
            return std::make_unique<JdApi>(JdKeys{key_value(keys, "app_key"), key_value(keys, "app_secret"),
                                                  key_value(keys, "site_id"), key_value(keys, "position_id"),
                                                  key_value(keys, "elite_id", default_elite_id)});
        }};
}

}  // namespace mihuotong::service::union_api
