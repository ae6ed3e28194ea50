// Pinduoduo's 多多进宝 (pdd.ddk.*) on its open platform's router: every call is one form POST naming the
// method in `type`, signed with MD5 over the secret, the sorted name+value pairs and the secret again.
#include <rapidjson/document.h>

#include <algorithm>

#include "api.h"
#include "json_read.h"
#include "signing.h"

namespace mihuotong::service::union_api {

// The signature of a call's parameters (the sign itself left out), also for the tests' worked example.
std::string pdd_sign(const std::string& secret, const Params& params);

namespace {

constexpr const char* search_method = "pdd.ddk.goods.search";
constexpr const char* links_method = "pdd.ddk.goods.promotion.url.generate";
constexpr const char* page_link_method = "pdd.ddk.goods.zs.unit.url.gen";
constexpr const char* featured_method = "pdd.ddk.goods.recommend.get";
// 今日销量榜: the channel whose goods sell now, the closest to a featured list.
constexpr const char* featured_channel = "1";

// The error codes whose meaning the gateway acts on; any other is a business refusal.
ErrorKind kind_of(std::int64_t code, const std::string& sub_code) {
    switch (code) {
        case 20004:  // 签名验证失败
            return ErrorKind::signature;
        case 10000:  // 参数错误
            return ErrorKind::arguments;
        case 10019:  // access_token 已过期
        case 20031:  // 用户没有授权访问此接口
        case 20032:  // access_token 或 refresh_token 无效
            return ErrorKind::credentials;
        case 52101:  // 当前接口 api 限流
        case 52102:  // 当前接口服务 ip 被限流
        case 52103:  // 调用方法过于频繁
        case 70031:  // 调用过于频繁
            return ErrorKind::too_frequent;
        case 50001:  // 业务服务错误; sub code 60001: the position (pid) is not registered for promotion
            return sub_code == "60001" ? ErrorKind::credentials : ErrorKind::refused;
        default:
            return ErrorKind::refused;
    }
}

std::string joined(const std::optional<std::string>& a, const std::optional<std::string>& b,
                   const char* separator) {
    std::string out = a.value_or("");
    if (b && !b->empty() && *b != out) {
        out += out.empty() ? *b : separator + *b;
    }
    return out;
}

// True with `error` set when the answer is the platform's error_response.
bool is_error(const rapidjson::Value& doc, Error& error) {
    const rapidjson::Value* e = find(doc, {"error_response"});
    if (e == nullptr) {
        return false;
    }
    const auto code = integer_of(find(e, {"error_code"}));
    const auto sub_code = text_of(find(e, {"sub_code"}));
    if (!code) {
        error = {ErrorKind::malformed, "", "error_response 缺少 error_code"};
        return true;
    }
    error = {kind_of(*code, sub_code.value_or("")), joined(std::to_string(*code), sub_code, "/"),
             joined(text_of(find(e, {"error_msg"})), text_of(find(e, {"sub_msg"})), ": ")};
    return true;
}

// The answer parsed, or false with the error it carries or a malformed one.
bool parsed(const std::string& body, rapidjson::Document& doc, Error& error) {
    return parse_answer(body, doc, error) && !is_error(doc, error);
}

// The answer's object under `response`, or false with the error the answer carries or a malformed one.
bool answer_of(const std::string& body, rapidjson::Document& doc, const char* response,
               const rapidjson::Value*& out, Error& error) {
    if (!parsed(body, doc, error)) {
        return false;
    }
    out = find(doc, {response});
    if (out == nullptr || !out->IsObject()) {
        error = {ErrorKind::malformed, "", std::string("no ") + response};
        return false;
    }
    return true;
}

// A listed product; nothing when it lacks what a row needs (its goods_sign, name or price).
std::optional<Row> row_of(const rapidjson::Value& g) {
    const auto sign = text_of(find(g, {"goods_sign"}));
    const auto name = text_of(find(g, {"goods_name"}));
    const auto group_price = fen_of(find(g, {"min_group_price"}));
    if (!sign || sign->empty() || !name || !group_price) {
        return std::nullopt;
    }
    const rapidjson::Value* has_coupon = find(g, {"has_coupon"});
    const bool coupon_applies = has_coupon != nullptr && has_coupon->IsBool() && has_coupon->GetBool();
    Row row;
    row.goods_id = *sign;
    row.name = *name;
    row.shop = text_of(find(g, {"mall_name"}));
    // The group price is what a buyer pays on Pinduoduo (the single-buy price is a dearer choice few take),
    // so it is the price before the coupon.
    row.market_price = group_price->text();
    row.price =
        after_coupon(*group_price, coupon_applies ? fen_of(find(g, {"coupon_discount"})) : std::nullopt)
            .text();
    row.sales_tip = text_of(find(g, {"sales_tip"}));
    row.thumb_url = https_address(text_of(find(g, {"goods_thumbnail_url"})).value_or(""));
    return row;
}

bool parse_list(const std::string& body, const char* response, const char* list, Page& out, Error& error) {
    rapidjson::Document doc;
    const rapidjson::Value* answer = nullptr;
    if (!answer_of(body, doc, response, answer, error)) {
        return false;
    }
    const rapidjson::Value* goods = find(answer, {list});
    if (goods == nullptr || !goods->IsArray()) {
        error = {ErrorKind::malformed, "", std::string(response) + " 缺少 " + list};
        return false;
    }
    out = {};
    for (const auto& g : goods->GetArray()) {
        if (auto row = row_of(g)) {
            out.rows.push_back(std::move(*row));
        }
    }
    out.link_hint = text_of(find(answer, {"search_id"})).value_or("");
    return true;
}

// The link a buyer on a phone should get: the short mobile one (it opens the 福利券 mini program inside
// WeChat, the H5 page elsewhere), then the longer or the plain ones.
std::optional<std::string> link_of(const rapidjson::Value& v) {
    return first_address(v, {"mobile_short_url", "mobile_url", "short_url", "url"});
}

std::string json_array(const std::vector<std::string>& items) {
    rapidjson::Document a(rapidjson::kArrayType);
    for (const auto& s : items) {
        a.PushBack(rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), a.GetAllocator()),
                   a.GetAllocator());
    }
    return json_text(a);
}

class PddApi : public Api {
  public:
    explicit PddApi(const Keys& keys)
        : client_id_(key_value(keys, "client_id")),
          secret_(key_value(keys, "client_secret")),
          pid_(key_value(keys, "pid")),
          custom_parameters_(key_value(keys, "custom_parameters")) {}

    int max_page_size() const override { return 100; }
    LinkCalls link_calls() const override { return LinkCalls::batch; }
    std::size_t batch_max() const override { return 20; }

    Call search_call(const Query& q, const Context& c) const override {
        return call(search_method,
                    {{"keyword", q.keyword},
                     {"pid", pid_},
                     {"page", std::to_string(q.page)},
                     {"page_size", std::to_string(q.page_size)}},
                    c);
    }

    bool parse_search(const std::string& body, Page& out, Error& error) const override {
        return parse_list(body, "goods_search_response", "goods_list", out, error);
    }

    Call links_call(const std::vector<const Row*>& rows, const Page& page, const Context& c) const override {
        return promotion_call(goods_ids(rows), page.link_hint, c);
    }

    bool parse_links(const std::string& body, const std::vector<const Row*>& rows,
                     std::vector<std::optional<std::string>>& links, Error& error) const override {
        const rapidjson::Value* list = nullptr;
        rapidjson::Document doc;
        if (!promotion_list(body, doc, list, error)) {
            return false;
        }
        // The links come in the order of goods_sign_list and name no product: only a full list can be
        // matched to the rows.
        if (list->Size() != rows.size()) {
            error = {ErrorKind::malformed, "", "goods_promotion_url_list 与商品数不符"};
            return false;
        }
        links.clear();
        for (const auto& entry : list->GetArray()) {
            links.push_back(link_of(entry));
        }
        return true;
    }

    Call convert_call(const std::string& goods_id, bool is_number, const Context& c) const override {
        if (!is_number) {
            return promotion_call({goods_id}, "", c);
        }
        return call(
            page_link_method,
            {{"pid", pid_}, {"source_url", "https://mobile.yangkeduo.com/goods.html?goods_id=" + goods_id}},
            c);
    }

    bool parse_convert(const std::string& body, std::string& link, Error& error) const override {
        rapidjson::Document doc;
        if (!parsed(body, doc, error)) {
            return false;
        }
        const rapidjson::Value* entry = find(doc, {"goods_zs_unit_generate_response"});
        const rapidjson::Value* list =
            find(doc, {"goods_promotion_url_generate_response", "goods_promotion_url_list"});
        if (entry == nullptr && list != nullptr && list->IsArray() && !list->Empty()) {
            entry = &(*list)[0];
        }
        const auto found = entry == nullptr ? std::nullopt : link_of(*entry);
        return found_link(found, link, error);
    }

    std::optional<Call> featured_call(int page, int page_size, const Context& c) const override {
        return call(featured_method,
                    {{"channel_type", featured_channel},
                     {"pid", pid_},
                     {"limit", std::to_string(page_size)},
                     {"offset", std::to_string(std::max(0, page - 1) * page_size)}},
                    c);
    }

    bool parse_featured(const std::string& body, Page& out, Error& error) const override {
        return parse_list(body, "goods_basic_detail_response", "list", out, error);
    }

  private:
    Call promotion_call(const std::vector<std::string>& signs, const std::string& search_id,
                        const Context& c) const {
        return call(links_method,
                    {{"p_id", pid_},
                     {"goods_sign_list", json_array(signs)},
                     {"search_id", search_id},
                     {"generate_short_url", "true"}},
                    c);
    }

    static bool promotion_list(const std::string& body, rapidjson::Document& doc,
                               const rapidjson::Value*& list, Error& error) {
        const rapidjson::Value* answer = nullptr;
        if (!answer_of(body, doc, "goods_promotion_url_generate_response", answer, error)) {
            return false;
        }
        list = find(answer, {"goods_promotion_url_list"});
        if (list == nullptr || !list->IsArray()) {
            error = {ErrorKind::malformed, "", "no goods_promotion_url_list"};
            return false;
        }
        return true;
    }

    Call call(const char* method, Params business, const Context& c) const {
        Params params = {{"type", method},
                         {"client_id", client_id_},
                         {"timestamp", std::to_string(c.now)},
                         {"data_type", "JSON"}};
        params.insert(params.end(), business.begin(), business.end());
        // The publisher's registration (备案) of its users is tied to these; every call then names them.
        params.emplace_back("custom_parameters", custom_parameters_);
        params = without_empty(std::move(params));
        return signed_form_call(params, pdd_sign(secret_, params));
    }

    std::string client_id_;
    std::string secret_;
    std::string pid_;
    std::string custom_parameters_;
};

}  // namespace

std::string pdd_sign(const std::string& secret, const Params& params) {
    return md5_wrapped_signature(secret, params);
}

Platform pdd_platform() {
    return Platform{"pdd",
                    {{"client_id", KeyKind::text, true},
                     {"client_secret", KeyKind::text, true, {}, true},
                     {"pid", KeyKind::text, true},
                     {"custom_parameters", KeyKind::text, false}},
                    "https://gw-api.pinduoduo.com/api/router",
                    10,
                    [](const Keys& keys) -> std::unique_ptr<Api> { return std::make_unique<PddApi>(keys); }};
}

}  // namespace mihuotong::service::union_api
