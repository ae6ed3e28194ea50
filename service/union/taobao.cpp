// Taobao's affiliate calls on the TOP gateway (淘宝开放平台): form parameters signed with the app secret, a
// keyword search whose answer carries the links, a single-id conversion and the official featured lists.
#include <cstring>

#include "api.h"
#include "json_read.h"
#include "signing.h"

namespace mihuotong::service::union_api {

namespace {

// Each method name is used twice, once to build the request and once to find the answer's member,
// so a call and its parser must share the same constant.
constexpr const char* search_method = "taobao.tbk.dg.material.optional";
constexpr const char* convert_method = "taobao.tbk.item.convert";
constexpr const char* featured_method = "taobao.tbk.dg.optimus.material";

// taobao_platform() fills these fields by position, so their order matters: most are plain
// strings, and two swapped ones would still compile.
struct TaobaoKeys {
    std::string app_key;
    std::string secret;
    std::string adzone_id;
    bool hmac = false;
    std::string material_id;  // empty: no featured list
    std::string site_id;      // the PID's second part; sent with the featured call where the file gives it
};

// The answer's own member for a method: "taobao.tbk.item.convert" answers in "tbk_item_convert_response".
std::string response_member(const char* method) {
    // The first seven characters are skipped unchecked, so a method must begin with "taobao.".
    // "taobao.tbk.dg.material.optional" becomes "tbk.dg.material.optional", then
    // "tbk_dg_material_optional_response".
    std::string name(method + std::strlen("taobao."));
    for (char& c : name) {
        if (c == '.') {
            c = '_';
        }
    }
    return name + "_response";
}

// Matches parts of the sub code, case-sensitively, and the first match wins: one holding both
// "parameter" and "limit" counts as an arguments error. "frequen" covers both "frequent" and
// "frequency".
ErrorKind kind_of_sub_code(const std::string& sub_code) {
    const auto has = [&](const char* part) { return sub_code.find(part) != std::string::npos; };
    if (has("parameter")) {
        return ErrorKind::arguments;
    }
    if (has("limit") || has("frequen")) {
        return ErrorKind::too_frequent;
    }
    if (has("permission") || has("session")) {
        return ErrorKind::credentials;
    }
    return ErrorKind::refused;
}

// TOP's top-level codes: 7 call limit, 11 permission, 15 a business refusal (its sub code says more), 21/22
// method, 24/25 signature, 26/27 session, 28/29 app key, 30/31 timestamp, 40/41 arguments.
ErrorKind kind_of_code(std::int64_t code, const std::string& sub_code) {
    // Only code 15 looks at the sub code; every other code is decided by its number alone. The -1
    // that error_of passes for an unreadable code ends in the default.
    switch (code) {
        case 7:
            return ErrorKind::too_frequent;
        case 24:
        case 25:
            return ErrorKind::signature;
        case 11:
        case 26:
        case 27:
        case 28:
        case 29:
            return ErrorKind::credentials;
        case 21:
        case 22:
        case 30:
        case 31:
        case 40:
        case 41:
            return ErrorKind::arguments;
        case 15:
            return kind_of_sub_code(sub_code);
        default:
            return ErrorKind::refused;
    }
}

Error error_of(const rapidjson::Value& e) {
    const std::string code = text_of(find(e, {"code"})).value_or("");
    const std::string sub_code = text_of(find(e, {"sub_code"})).value_or("");
    const std::string msg = text_of(find(e, {"msg"})).value_or("");
    const std::string sub_msg = text_of(find(e, {"sub_msg"})).value_or("");
    Error error;
    // The code is read twice, as a number to choose the kind and as text to show. Code 15 with a
    // sub code containing "permission" becomes a credentials error, shown as "15/" and the sub
    // code.
    error.kind = kind_of_code(integer_of(find(e, {"code"})).value_or(-1), sub_code);
    error.code = sub_code.empty() ? code : code + "/" + sub_code;
    error.message = sub_msg.empty() ? msg : msg + ": " + sub_msg;
    return error;
}

// The method's answer object, or false with the error the gateway sent instead.
bool answer_of(const std::string& body, const char* method, rapidjson::Document& doc,
               const rapidjson::Value*& out, Error& error) {
    std::string why;
    if (!parse_json(body, doc, why)) {
        error = {ErrorKind::malformed, "", "淘宝的回答不是 JSON: " + why};
        return false;
    }
    // The gateway's error is looked for before the method's own member; otherwise a refusal would
    // be reported as a malformed answer and its code and message would be lost.
    if (const rapidjson::Value* e = find(doc, {"error_response"}); e != nullptr && e->IsObject()) {
        error = error_of(*e);
        return false;
    }
    out = find(doc, {response_member(method).c_str()});
    if (out == nullptr || !out->IsObject()) {
        error = {ErrorKind::malformed, "", std::string("淘宝的回答里没有 ") + response_member(method)};
        return false;
    }
    return true;
}

// One item of a search or featured answer; false for an item without an id, a title or a price.
bool row_of(const rapidjson::Value& item, Row& row) {
    const rapidjson::Value* id = find(item, {"item_id"});
    const auto name = text_of(find(item, {"title"}));
    const auto before = yuan_of(find(item, {"zk_final_price"}));
    const auto id_text = text_of(id);
    // Everything required is checked before `row` is first written, so a refused item leaves it
    // untouched. The check also comes before `id`, `name` and `before` are dereferenced below.
    if (!id_text || id_text->empty() || !name || !before) {
        return false;
    }
    const auto coupon = yuan_of(find(item, {"coupon_amount"}));
    // This flag only decides which link is preferred; the price below is worked out from the
    // coupon as it was read.
    const bool has_coupon = coupon && Money() < *coupon;
    row.goods_id = *id_text;
    row.goods_id_is_number = id->IsNumber();
    row.name = *name;
    if (auto shop = text_of(find(item, {"shop_title"})); shop && !shop->empty()) {
        row.shop = std::move(shop);
    }
    // zk_final_price is what the item sells for now; reserve_price is the seller's list price, which the
    // buyer never pays, so the price before the coupon is the former.
    row.market_price = before->text();
    row.price = after_coupon(*before, coupon).text();
    if (auto volume = text_of(find(item, {"volume"}))) {
        row.sales_tip = std::move(volume);
        // The text form loses whether the platform sent a number or a string, so the member is
        // looked up again for its type. The lookup can't miss, since the text came from the same
        // member.
        row.sales_tip_is_number = find(item, {"volume"})->IsNumber();
    }
    row.thumb_url = https_address(text_of(find(item, {"pict_url"})).value_or(""));
    // The search names its links coupon_share_url / url, the featured lists coupon_click_url / click_url.
    if (has_coupon) {
        row.link = first_address(item, {"coupon_share_url", "coupon_click_url"});
    }
    // Reached by items without a coupon and by those whose coupon links gave no address, so a
    // coupon item still gets its plain link. When neither is found, the row is kept without one.
    if (!row.link) {
        row.link = first_address(item, {"url", "click_url"});
    }
    return true;
}

// Shared by the search and the featured list, whose answers differ only in the outer member named
// after `method`. `doc` dies on return, so rows must own their text rather than point into the
// answer.
bool page_of(const std::string& body, const char* method, Page& out, Error& error) {
    rapidjson::Document doc;
    const rapidjson::Value* answer = nullptr;
    if (!answer_of(body, method, doc, answer, error)) {
        return false;
    }
    // Cleared only once the answer is accepted: a gateway error leaves the caller's page as it
    // was, while a bad map_data below has already emptied it.
    out = {};
    // An empty result leaves result_list out.
    if (!rows_of(find(answer, {"result_list", "map_data"}), row_of, out.rows)) {
        error = {ErrorKind::malformed, "", "淘宝的 map_data 不是数组"};
        return false;
    }
    return true;
}

// Holds nothing but the keys, and its methods are const, so requests and parsers can be used in
// any order. Each request method lists only its own parameters and leaves the common ones and the
// signature to call().
class TaobaoApi : public Api {
  public:
    explicit TaobaoApi(TaobaoKeys keys) : keys_(std::move(keys)) {}

    // search_call and featured_call send the page size as given, so keeping within this limit is
    // up to the caller.
    int max_page_size() const override { return 100; }
    // row_of takes the links from the search answer itself, so a page of results needs no further
    // call for them; convert_call serves a lone id.
    LinkCalls link_calls() const override { return LinkCalls::in_answer; }
    // No lifetime is documented for s.click links; a day keeps one from outliving its coupon by much.

    Call search_call(const Query& q, const Context& c) const override {
        return call(search_method,
                    {{"q", q.keyword},
                     {"adzone_id", keys_.adzone_id},
                     {"page_no", std::to_string(q.page)},
                     {"page_size", std::to_string(q.page_size)}},
                    c);
    }

    bool parse_search(const std::string& body, Page& out, Error& error) const override {
        return page_of(body, search_method, out, error);
    }

    // The unnamed flag is ignored, as every form value is text anyway. One id goes into num_iids,
    // which is why parse_convert reads just the first entry.
    Call convert_call(const std::string& goods_id, bool, const Context& c) const override {
        return call(convert_method,
                    {{"fields", "num_iid,click_url"}, {"num_iids", goods_id}, {"adzone_id", keys_.adzone_id}},
                    c);
    }

    bool parse_convert(const std::string& body, std::string& link, Error& error) const override {
        rapidjson::Document doc;
        const rapidjson::Value* answer = nullptr;
        if (!answer_of(body, convert_method, doc, answer, error)) {
            return false;
        }
        const rapidjson::Value* items = find(answer, {"results", "n_tbk_item"});
        // The order of these tests matters: RapidJSON allows Empty() and GetArray() only on an
        // array, and element 0 exists only when it isn't empty.
        if (items != nullptr && items->IsArray() && !items->Empty() && items->GetArray()[0].IsObject()) {
            // `link` is assigned before it is judged, so after a failure it may hold an empty
            // string instead of its earlier value.
            link = https_address(text_of(find(items->GetArray()[0], {"click_url"})).value_or(""));
            if (!link.empty()) {
                return true;
            }
        }
        error = {ErrorKind::refused, "", "淘宝没有为这个商品生成推广链接"};
        return false;
    }

    std::optional<Call> featured_call(int page, int page_size, const Context& c) const override {
        // Without a material_id there is no list to ask for, and nullopt says so before any
        // request is built. An empty site_id, by contrast, is simply left out of both the
        // signature and the form.
        if (keys_.material_id.empty()) {
            return std::nullopt;
        }
        return call(featured_method,
                    {{"material_id", keys_.material_id},
                     {"adzone_id", keys_.adzone_id},
                     {"site_id", keys_.site_id},
                     {"page_no", std::to_string(page)},
                     {"page_size", std::to_string(page_size)}},
                    c);
    }

    bool parse_featured(const std::string& body, Page& out, Error& error) const override {
        return page_of(body, featured_method, out, error);
    }

  private:
    // Parameters go in unencoded: the signature covers the raw values, and form encoding comes
    // afterwards in signed_form_call.
    Call call(const char* method, Params business, const Context& c) const {
        Params params = {{"method", method},
                         {"app_key", keys_.app_key},
                         {"timestamp", beijing_time(c.now)},
                         {"v", "2.0"},
                         {"sign_method", keys_.hmac ? "hmac" : "md5"},
                         {"format", "json"}};
        // The business parameters must join before signing, since the signature covers them too;
        // one added later would be sent unsigned. Their order is free because sorted_pairs sorts
        // by name.
        params.insert(params.end(), business.begin(), business.end());
        // Must agree with the sign_method sent above, so both read keys_.hmac. With secret S and
        // parameters b=2 and a=1, HMAC signs "a1b2" under the key S, while the MD5 form hashes
        // "Sa1b2S".
        const std::string sign = keys_.hmac ? upper(hmac_md5_hex(keys_.secret, sorted_pairs(params)))
                                            : md5_wrapped_signature(keys_.secret, params);
        return signed_form_call(params, sign);
    }

    TaobaoKeys keys_;
};

}  // namespace

Platform taobao_platform() {
    return Platform{"taobao",
                    {
                        {"app_key", KeyKind::text, true},
                        {"app_secret", KeyKind::text, true, {}, true},
                        {"adzone_id", KeyKind::id, true},
                        {"sign_method", KeyKind::text, false, {"md5", "hmac"}},
                        {"material_id", KeyKind::id, false},
                        {"site_id", KeyKind::id, false},
                    },
                    "https://eco.taobao.com/router/rest",
                    10,
                    [](const Keys& keys) -> std::unique_ptr<Api> {
                        // The values follow the field order of TaobaoKeys. Only the exact text
                        // "hmac" turns HMAC on; anything else, an omitted sign_method included,
                        // means MD5.
                        return std::make_unique<TaobaoApi>(
                            TaobaoKeys{key_value(keys, "app_key"), key_value(keys, "app_secret"),
                                       key_value(keys, "adzone_id"), key_value(keys, "sign_method") == "hmac",
                                       key_value(keys, "material_id"), key_value(keys, "site_id")});
                    }};
}

}  // namespace mihuotong::service::union_api
