// Douyin's 精选联盟 on the 抖店 open platform: every call is a POST to the gateway with the method as the
// path, the system parameters in the query and the business parameters as one JSON text (param_json) in the
// body, signed over app_key, method, param_json, timestamp and v between two copies of the secret. Calls need
// an access token from the self-authorisation (token.create), renewed with token.refresh.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <map>

#include "api.h"
#include "json_read.h"
#include "signing.h"

namespace mihuotong::service::union_api {

namespace {

const char* const search_method = "buyin.kolMaterialsProductsSearch";
const char* const share_method = "buyin.kolProductShare";
const char* const token_create_method = "token.create";
const char* const token_refresh_method = "token.refresh";
// Where a product whose own address is unknown can be found: the share call takes an address, not an id.
const char* const product_address = "https://haohuo.jinritemai.com/views/product/detail?id=";
const std::int64_t ok_code = 10000;

// Members of param_json by name, each already as JSON text. A std::map keeps them in byte order, which is
// the order the signature wants; every value here is a scalar, so there is no deeper level to sort.
using JsonMembers = std::map<std::string, std::string>;

// A JSON string as Douyin's own SDK writes it: only '"', '\' and control characters escaped; & < > and
// non-ASCII stay as they are, so the text signed is the text sent.
std::string json_string(const std::string& s) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    return std::string(buf.GetString(), buf.GetSize());
}

std::string param_json(const JsonMembers& members) {
    std::string out = "{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1) {
            out += ',';
        }
        out += json_string(name);
        out += ':';
        out += value;
    }
    return out + "}";
}

std::string path_of(std::string method) {
    std::replace(method.begin(), method.end(), '.', '/');
    return "/" + method;
}

bool all_digits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The platform's own code and sub code, and its message and sub message, as it wrote them.
Error platform_error(ErrorKind kind, std::int64_t code, const std::string& msg, const std::string& sub_code,
                     const std::string& sub_msg) {
    Error e{kind, std::to_string(code), msg};
    if (!sub_code.empty()) {
        e.code += " " + sub_code;
    }
    if (!sub_msg.empty() && sub_msg != msg) {
        e.message += e.message.empty() ? sub_msg : ": " + sub_msg;
    }
    return e;
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// 40003 is the platform's own check of the call (signature, token, key); 40001/40002/40004 a missing or
// invalid parameter; 60000 its rate limit; 50002 business refusals, of which 4195 is the daily cap.
ErrorKind kind_of(std::int64_t code, const std::string& sub_code) {
    if (sub_code == "isv.signature-invalid" || sub_code == "isv.signature-missing") {
        return ErrorKind::signature;
    }
    // The official SDK renews the token and calls again for both: a token not (or no longer) known is the
    // one this service kept after the platform renewed it, or one past its grace hour.
    if (sub_code == "isv.access-token-expired" || sub_code == "isv.access-token-no-existed") {
        return ErrorKind::token_expired;
    }
    if (code == 60000 || sub_code == "isv.business-failed:4195") {
        return ErrorKind::too_frequent;
    }
    if (code == 30001 || code == 30002 || starts_with(sub_code, "isv.access-token") ||
        starts_with(sub_code, "isv.app-id")) {
        return ErrorKind::credentials;
    }
    if (code == 30000 || (code >= 40001 && code <= 40004)) {
        return ErrorKind::arguments;
    }
    return ErrorKind::refused;
}

std::string member_text(const rapidjson::Value& v, const char* name) {
    return text_of(find(v, {name})).value_or("");
}

// The answer's envelope: {code, msg, sub_code, sub_msg, data}. True with `data` for code 10000.
bool open_answer(const std::string& body, rapidjson::Document& doc, const rapidjson::Value*& data,
                 Error& error) {
    std::string why;
    if (!parse_json(body, doc, why)) {
        error = {ErrorKind::malformed, "", "抖音的回答不是 JSON: " + why};
        return false;
    }
    const auto code = integer_of(find(doc, {"code"}));
    if (!doc.IsObject() || !code) {
        error = {ErrorKind::malformed, "", "抖音的回答没有 code"};
        return false;
    }
    if (*code != ok_code) {
        const std::string sub_code = member_text(doc, "sub_code");
        error = platform_error(kind_of(*code, sub_code), *code, member_text(doc, "msg"), sub_code,
                               member_text(doc, "sub_msg"));
        return false;
    }
    data = find(doc, {"data"});
    if (data == nullptr || !data->IsObject()) {
        error = {ErrorKind::malformed, "", "抖音的回答没有 data"};
        return false;
    }
    return true;
}

std::string key(const Keys& keys, const char* name, const char* otherwise = "") {
    const auto it = keys.find(name);
    return it == keys.end() || it->second.empty() ? otherwise : it->second;
}

std::optional<Row> row_of(const rapidjson::Value& p) {
    const rapidjson::Value* id = find(p, {"product_id"});
    const auto goods_id = text_of(id);
    const auto name = text_of(find(p, {"title"}));
    const auto price = fen_of(find(p, {"price"}));
    if (!goods_id || !all_digits(*goods_id) || !name || !price) {
        return std::nullopt;
    }
    Row row;
    row.goods_id = *goods_id;
    row.goods_id_is_number = id->IsNumber();
    row.name = *name;
    const std::string shop = member_text(p, "shop_name");
    if (!shop.empty()) {
        row.shop = shop;
    }
    // coupon_price is already what the buyer pays; 0 or absent means no coupon, and it never exceeds the
    // price.
    const auto coupon_price = fen_of(find(p, {"coupon_price"}));
    const bool has_coupon = coupon_price && coupon_price->units() > 0 && *coupon_price < *price;
    row.price = (has_coupon ? *coupon_price : *price).text();
    row.market_price = price->text();
    const rapidjson::Value* sales = find(p, {"sales"});
    if (const auto tip = text_of(sales)) {
        row.sales_tip = *tip;
        row.sales_tip_is_number = sales->IsNumber();
    }
    row.thumb_url = https_address(member_text(p, "cover"));
    row.link_hint = https_address(member_text(p, "detail_url"));
    return row;
}

class DouyinApi : public Api {
  public:
    explicit DouyinApi(const Keys& keys)
        : app_key_(key(keys, "app_key")),
          app_secret_(key(keys, "app_secret")),
          pid_(key(keys, "pid")),
          auth_subject_type_(key(keys, "auth_subject_type")),
          auth_id_(key(keys, "auth_id")),
          sign_method_(key(keys, "sign_method", "hmac-sha256")) {}

    int max_page_size() const override { return 20; }
    LinkCalls link_calls() const override { return LinkCalls::one_each; }
    // The share answer gives no lifetime for share_link (only dy_zlink's 60 days); a day keeps links fresh.
    bool needs_token() const override { return true; }

    Call search_call(const Query& q, const Context& c) const override {
        JsonMembers m = {{"search_type", "0"},
                         {"sort_type", "1"},
                         {"page", std::to_string(q.page)},
                         {"page_size", std::to_string(std::min(q.page_size, max_page_size()))}};
        if (!q.keyword.empty()) {
            m["title"] = json_string(q.keyword);
        }
        return signed_call(search_method, m, c.access_token, c.now);
    }

    bool parse_search(const std::string& body, Page& out, Error& error) const override {
        rapidjson::Document doc;
        const rapidjson::Value* data = nullptr;
        if (!open_answer(body, doc, data, error)) {
            return false;
        }
        out = {};
        const rapidjson::Value* products = find(data, {"products"});
        if (products == nullptr || products->IsNull()) {
            return true;  // no product matched
        }
        if (!products->IsArray()) {
            error = {ErrorKind::malformed, "", "抖音的 products 不是列表"};
            return false;
        }
        for (const auto& p : products->GetArray()) {
            if (auto row = p.IsObject() ? row_of(p) : std::nullopt) {
                out.rows.push_back(std::move(*row));
            }
        }
        return true;
    }

    Call links_call(const std::vector<const Row*>& rows, const Page&, const Context& c) const override {
        const Row* row = rows.empty() ? nullptr : rows.front();
        const std::string address = row == nullptr           ? ""
                                    : row->link_hint.empty() ? product_address + row->goods_id
                                                             : row->link_hint;
        return share_call(address, c);
    }

    bool parse_links(const std::string& body, const std::vector<const Row*>& rows,
                     std::vector<std::optional<std::string>>& links, Error& error) const override {
        links.assign(rows.size(), std::nullopt);
        std::string link;
        if (parse_convert(body, link, error)) {
            if (!links.empty()) {
                links.front() = link;
            }
            return true;
        }
        // A product the platform will not share (not in the alliance, off the shelf, ...) just has no link;
        // the daily cap and every other refusal concern the call.
        return error.kind == ErrorKind::refused && starts_with(error.code, "50002 isv.business-failed");
    }

    Call convert_call(const std::string& goods_id, bool, const Context& c) const override {
        return share_call(product_address + goods_id, c);
    }

    bool parse_convert(const std::string& body, std::string& link, Error& error) const override {
        rapidjson::Document doc;
        const rapidjson::Value* data = nullptr;
        if (!open_answer(body, doc, data, error)) {
            return false;
        }
        // share_link is an https page: a desktop browser opens it, and the Douyin app's scanner opens it in
        // the app. dy_zlink is https too but leads a desktop to the app's download page; dy_deeplink
        // (snssdk1128://) opens in nothing but the app.
        for (const char* name : {"share_link", "dy_zlink", "dy_deeplink"}) {
            link = member_text(*data, name);
            if (!link.empty()) {
                return true;
            }
        }
        error = {ErrorKind::malformed, "", "抖音的转链回答没有链接"};
        return false;
    }

    std::optional<Call> featured_call(int, int, const Context&) const override { return std::nullopt; }

    bool parse_featured(const std::string&, Page&, Error& error) const override {
        error = {ErrorKind::malformed, "", "抖音没有精选列表"};
        return false;
    }

    Call token_call(const std::optional<std::string>& refresh_token, const Context& c) const override {
        if (refresh_token) {
            return signed_call(token_refresh_method,
                               {{"grant_type", json_string("refresh_token")},
                                {"refresh_token", json_string(*refresh_token)}},
                               "", c.now);
        }
        // The self-authorisation must send code, as "": it is a member of param_json, not a call parameter.
        return signed_call(token_create_method,
                           {{"code", json_string("")},
                            {"grant_type", json_string("authorization_self")},
                            {"auth_subject_type", json_string(auth_subject_type_)},
                            {"auth_id", json_string(auth_id_)}},
                           "", c.now);
    }

    bool parse_token(const std::string& body, std::int64_t now, Token& out, Error& error) const override {
        rapidjson::Document doc;
        const rapidjson::Value* data = nullptr;
        if (!open_answer(body, doc, data, error)) {
            return false;
        }
        const std::string access = member_text(*data, "access_token");
        const std::string refresh = member_text(*data, "refresh_token");
        const auto expires_in = integer_of(find(data, {"expires_in"}));
        if (access.empty() || refresh.empty() || !expires_in || *expires_in <= 0) {
            error = {ErrorKind::malformed, "",
                     "抖音的 token 回答缺少 access_token、refresh_token 或 expires_in"};
            return false;
        }
        // Seconds from now (the SDK: 7 days); a value beyond now can only be the moment itself, as one page
        // of the documents calls it.
        out = {access, refresh, *expires_in > now ? *expires_in : now + *expires_in};
        return true;
    }

  private:
    Call share_call(const std::string& product_url, const Context& c) const {
        return signed_call(share_method,
                           {{"product_url", json_string(product_url)},
                            {"pid", json_string(pid_)},
                            {"need_share_link", "true"}},
                           c.access_token, c.now);
    }

    Call signed_call(const std::string& method, const JsonMembers& members, const std::string& access_token,
                     std::int64_t now) const {
        const std::string pj = param_json(members);
        const std::string timestamp = beijing_time(now);
        const std::string signed_text = app_secret_ + "app_key" + app_key_ + "method" + method +
                                        "param_json" + pj + "timestamp" + timestamp + "v2" + app_secret_;
        const std::string sign =
            sign_method_ == "md5" ? md5_hex(signed_text) : hmac_sha256_hex(app_secret_, signed_text);
        Call call;
        call.path = path_of(method);
        call.query = form_encode(without_empty({{"method", method},
                                                {"app_key", app_key_},
                                                {"access_token", access_token},
                                                {"timestamp", timestamp},
                                                {"v", "2"},
                                                {"sign_method", sign_method_},
                                                {"sign", sign}}));
        call.content_type = "application/json";
        call.body = pj;
        return call;
    }

    std::string app_key_;
    std::string app_secret_;
    std::string pid_;
    std::string auth_subject_type_;
    std::string auth_id_;
    std::string sign_method_;
};

}  // namespace

Platform douyin_platform() {
    return Platform{"douyin",
                    {
                        {"app_key", KeyKind::id, true},
                        {"app_secret", KeyKind::text, true, {}, true},
                        {"pid", KeyKind::text, true},
                        {"auth_subject_type", KeyKind::text, true, {"DouKe", "MCN", "Colonel"}},
                        {"auth_id", KeyKind::id, true},
                        {"sign_method", KeyKind::text, false, {"hmac-sha256", "md5"}},
                    },
                    "https://openapi-fxg.jinritemai.com",
                    10,
                    [](const Keys& keys) { return std::make_unique<DouyinApi>(keys); }};
}

}  // namespace mihuotong::service::union_api
