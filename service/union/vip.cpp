// Vipshop's 唯品会联盟 on its open platform (VOP): each call is a POST whose query carries the system
// parameters (service, method, version, timestamp, format, appKey, sign) and whose body is the method's
// arguments as one JSON object; the signature is HMAC-MD5 over the sorted system parameters and the body.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>

#include "api.h"
#include "json_read.h"
#include "signing.h"

namespace mihuotong::service::union_api {

// The signature of a call's system parameters (the sign itself left out) and its body, also for the tests'
// worked example.
std::string vip_sign(const std::string& secret, const Params& system, const std::string& body);

namespace {

constexpr const char* goods_service = "com.vip.adp.api.open.service.UnionGoodsService";
constexpr const char* url_service = "com.vip.adp.api.open.service.UnionUrlService";
constexpr const char* version = "1.0.0";

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

ErrorKind kind_of(const std::string& code) {
    if (code == "vipapis.sign-not-match") {
        return ErrorKind::signature;
    }
    if (code == "vipapis.appkey-not-exist" || code == "vipapis.api-invalidate-permission" ||
        starts_with(code, "vipapis.oauth-")) {
        return ErrorKind::credentials;
    }
    if (code == "vipapis.app-flow-overrun" || code == "1008") {
        return ErrorKind::too_frequent;
    }
    if (code == "vipapis.miss-parameter" || starts_with(code, "vipapis.param-")) {
        return ErrorKind::arguments;
    }
    return ErrorKind::refused;
}

// The answer's `result` (null where the platform answers nothing, as its SDK reads {"returnCode":"0",
// "result":null}), or false with the error the answer carries or a malformed one.
bool result_of(const std::string& body, rapidjson::Document& doc, const rapidjson::Value*& result,
               Error& error) {
    if (!parse_answer(body, doc, error)) {
        return false;
    }
    const auto code = text_of(find(doc, {"returnCode"}));
    if (!code) {
        error = {ErrorKind::malformed, "", "no returnCode"};
        return false;
    }
    if (*code != "0") {
        error = {kind_of(*code), *code, text_of(find(doc, {"returnMessage"})).value_or("")};
        return false;
    }
    result = find(doc, {"result"});
    if (result != nullptr && result->IsNull()) {
        result = nullptr;
        return true;
    }
    if (result == nullptr || !result->IsObject()) {
        error = {ErrorKind::malformed, "", "no result"};
        return false;
    }
    return true;
}

// A coupon's saving on one piece: its amount (fav) where the price reaches its threshold (buy) and it takes
// money off (满减, 多减多减, or of no stated type); nothing for gifts, discounts and free shipping.
std::optional<Money> saving(const rapidjson::Value* coupon, Money price) {
    if (coupon == nullptr || !coupon->IsObject()) {
        return std::nullopt;
    }
    const auto type = integer_of(find(coupon, {"couponType"}));
    if (type && *type != 2 && *type != 5) {
        return std::nullopt;
    }
    const auto fav = yuan_of(find(coupon, {"fav"}));
    const auto buy = yuan_of(find(coupon, {"buy"}));
    if (!fav || (buy && price < *buy)) {
        return std::nullopt;
    }
    return fav;
}

// The larger saving of the platform's coupon and the channel's own one.
std::optional<Money> best_saving(const rapidjson::Value& g, Money price) {
    const auto a = saving(find(g, {"couponInfo"}), price);
    const auto b = saving(find(g, {"exclusiveCoupon"}), price);
    if (a && b) {
        return *a < *b ? b : a;
    }
    return a ? a : b;
}

std::optional<Row> row_of(const rapidjson::Value& g) {
    const rapidjson::Value* id = find(g, {"goodsId"});
    const auto goods_id = text_of(id);
    const auto name = text_of(find(g, {"goodsName"}));
    const auto vip_price = yuan_of(find(g, {"vipPrice"}));
    if (!goods_id || goods_id->empty() || !name || !vip_price) {
        return std::nullopt;
    }
    Row row;
    row.goods_id = *goods_id;
    row.goods_id_is_number = id->IsNumber();
    row.name = *name;
    // The store where the goods have one, else the brand: Vipshop's own goods are sold under their brand.
    row.shop = text_of(find(g, {"storeInfo", "storeName"}));
    if (!row.shop || row.shop->empty()) {
        row.shop = text_of(find(g, {"brandName"}));
    }
    row.price = after_coupon(*vip_price, best_saving(g, *vip_price)).text();
    row.market_price = yuan_of(find(g, {"marketPrice"})).value_or(*vip_price).text();
    auto thumb = text_of(find(g, {"goodsThumbUrl"}));
    if (!thumb || thumb->empty()) {
        thumb = text_of(find(g, {"goodsMainPicture"}));
    }
    row.thumb_url = https_address(thumb.value_or(""));
    return row;
}

bool parse_goods(const std::string& body, Page& out, Error& error) {
    rapidjson::Document doc;
    const rapidjson::Value* result = nullptr;
    if (!result_of(body, doc, result, error)) {
        return false;
    }
    const rapidjson::Value* goods = find(result, {"goodsInfoList"});
    if (goods == nullptr || goods->IsNull()) {
        out = {};  // no goods match: the list is left out
        return true;
    }
    if (!goods->IsArray()) {
        error = {ErrorKind::malformed, "", "goodsInfoList is not a list"};
        return false;
    }
    out = {};
    for (const auto& g : goods->GetArray()) {
        if (auto row = row_of(g)) {
            out.rows.push_back(std::move(*row));
        }
    }
    return true;
}

std::optional<std::string> link_of(const rapidjson::Value& info) {
    return first_address(info, {"url", "longUrl", "ulUrl"});
}

// The answer's urlInfoList, or false with the error the answer carries or a malformed one.
bool url_list(const std::string& body, rapidjson::Document& doc, const rapidjson::Value*& list,
              Error& error) {
    const rapidjson::Value* result = nullptr;
    if (!result_of(body, doc, result, error)) {
        return false;
    }
    static const rapidjson::Value none(rapidjson::kArrayType);
    list = result == nullptr ? &none : find(result, {"urlInfoList"});
    if (list == nullptr || !list->IsArray()) {
        error = {ErrorKind::malformed, "", "no urlInfoList"};
        return false;
    }
    return true;
}

// One link per id, in order: by the `source` each entry names, else by position when the counts agree.
std::vector<std::optional<std::string>> links_for(const rapidjson::Value& list,
                                                  const std::vector<const Row*>& rows) {
    std::map<std::string, std::optional<std::string>> by_source;
    std::vector<std::optional<std::string>> in_order;
    for (const auto& info : list.GetArray()) {
        const auto source = text_of(find(info, {"source"}));
        if (source && !source->empty()) {
            by_source[*source] = link_of(info);
        }
        in_order.push_back(link_of(info));
    }
    std::vector<std::optional<std::string>> links(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto it = by_source.find(rows[i]->goods_id);
        if (it != by_source.end()) {
            links[i] = it->second;
        } else if (by_source.empty() && in_order.size() == rows.size()) {
            links[i] = in_order[i];
        }
    }
    return links;
}

void text_member(Writer& w, const char* name, const std::string& value) {
    if (!value.empty()) {
        w.Key(name);
        w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    }
}

class VipApi : public Api {
  public:
    explicit VipApi(const Keys& keys)
        : app_key_(key_value(keys, "app_key")),
          secret_(key_value(keys, "app_secret")),
          chan_tag_(key_value(keys, "chan_tag")) {}

    int max_page_size() const override { return 50; }
    LinkCalls link_calls() const override { return LinkCalls::batch; }
    std::size_t batch_max() const override { return 50; }

    Call search_call(const Query& q, const Context& c) const override {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("request");
        w.StartObject();
        text_member(w, "keyword", q.keyword);
        w.Key("page");
        w.Int(q.page);
        w.Key("pageSize");
        w.Int(q.page_size);
        text_member(w, "requestId", c.request_id);
        w.EndObject();
        w.EndObject();
        return call(goods_service, "query", buf.GetString(), c);
    }

    bool parse_search(const std::string& body, Page& out, Error& error) const override {
        return parse_goods(body, out, error);
    }

    Call links_call(const std::vector<const Row*>& rows, const Page&, const Context& c) const override {
        return link_call(goods_ids(rows), c);
    }

    bool parse_links(const std::string& body, const std::vector<const Row*>& rows,
                     std::vector<std::optional<std::string>>& links, Error& error) const override {
        rapidjson::Document doc;
        const rapidjson::Value* list = nullptr;
        if (!url_list(body, doc, list, error)) {
            return false;
        }
        links = links_for(*list, rows);
        return true;
    }

    Call convert_call(const std::string& goods_id, bool, const Context& c) const override {
        return link_call({goods_id}, c);
    }

    bool parse_convert(const std::string& body, std::string& link, Error& error) const override {
        rapidjson::Document doc;
        const rapidjson::Value* list = nullptr;
        if (!url_list(body, doc, list, error)) {
            return false;
        }
        // One id was asked for: the first link is its own.
        const auto found = list->Empty() ? std::nullopt : link_of((*list)[0]);
        return found_link(found, link, error);
    }

    std::optional<Call> featured_call(int page, int page_size, const Context& c) const override {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("request");
        w.StartObject();
        w.Key("channelType");
        w.Int(1);  // 出单爆款: what sells
        w.Key("page");
        w.Int(page);
        w.Key("pageSize");
        w.Int(page_size);
        text_member(w, "requestId", c.request_id);
        w.Key("sourceType");
        w.Int(0);  // a channel, not a curated set
        text_member(w, "chanTag", chan_tag_);
        w.EndObject();
        w.EndObject();
        return call(goods_service, "goodsList", buf.GetString(), c);
    }

    bool parse_featured(const std::string& body, Page& out, Error& error) const override {
        return parse_goods(body, out, error);
    }

  private:
    Call link_call(const std::vector<std::string>& ids, const Context& c) const {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("goodsIdList");
        w.StartArray();
        for (const auto& id : ids) {
            w.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
        }
        w.EndArray();
        text_member(w, "chanTag", chan_tag_);
        text_member(w, "requestId", c.request_id);
        w.EndObject();
        return call(url_service, "genByGoodsId", buf.GetString(), c);
    }

    Call call(const char* service, const char* method, std::string body, const Context& c) const {
        Params system = {{"appKey", app_key_},
                         {"format", "json"},
                         {"method", method},
                         {"service", service},
                         {"timestamp", std::to_string(c.now)},
                         {"version", version}};
        system.emplace_back("sign", vip_sign(secret_, system, body));
        Call out;
        out.query = form_encode(without_empty(std::move(system)));
        out.content_type = "application/json;charset=utf-8";
        out.body = std::move(body);
        return out;
    }

    std::string app_key_;
    std::string secret_;
    std::string chan_tag_;
};

}  // namespace

std::string vip_sign(const std::string& secret, const Params& system, const std::string& body) {
    return upper(hmac_md5_hex(secret, sorted_pairs(system) + body));
}

Platform vip_platform() {
    return Platform{"vip",
                    {{"app_key", KeyKind::text, true},
                     {"app_secret", KeyKind::text, true, {}, true},
                     {"chan_tag", KeyKind::text, false}},
                    "https://vop.vipapis.com/",
                    10,
                    [](const Keys& keys) -> std::unique_ptr<Api> { return std::make_unique<VipApi>(keys); }};
}

}  // namespace mihuotong::service::union_api
