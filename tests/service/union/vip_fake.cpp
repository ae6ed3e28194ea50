// Vipshop's open platform (VOP) as its documents and its own SDK describe it: a POST to "/" with the system
// parameters in the query and the method's arguments as a JSON body, signed upper(hex(HMAC-MD5(secret,
// sorted system name+value + body))), a timestamp in Unix seconds within 10 minutes.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <strings.h>
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "fake_base.h"
#include "money.h"
#include "signing.h"

namespace union_fakes {

namespace {

namespace ua = mihuotong::service::union_api;

constexpr const char* app_key = "demoVipKey";
constexpr const char* app_secret = "testVipSecret";
constexpr const char* chan_tag = "demoChanTag";
constexpr const char* goods_service = "com.vip.adp.api.open.service.UnionGoodsService";
constexpr const char* url_service = "com.vip.adp.api.open.service.UnionUrlService";

struct Refusal {
    std::string code;
    std::string reason;
};

std::string error_body(const std::string& code, const std::string& message) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key("returnCode");
    w.String(code.c_str());
    w.Key("returnMessage");
    w.String(message.c_str());
    w.EndObject();
    return buf.GetString();
}

std::string yuan(std::int64_t fen) {
    return ua::Money::from_fen(fen)->text();
}

bool positive_int(const rapidjson::Value* v, int most) {
    return v != nullptr && v->IsInt() && v->GetInt() >= 1 && v->GetInt() <= most;
}

bool text(const rapidjson::Value* v) {
    return v != nullptr && v->IsString() && v->GetStringLength() > 0;
}

const rapidjson::Value* member(const rapidjson::Value& v, const char* name) {
    if (!v.IsObject()) {
        return nullptr;
    }
    const auto it = v.FindMember(name);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

class VipFake : public FakeBase {
  public:
    explicit VipFake(const test_support::TlsFiles& tls) : FakeBase(tls) {
        serve("/", [this](const test_support::RecordedRequest& r) { return handle(r); });
    }
    ~VipFake() override { stop(); }

    const char* source() const override { return "vip"; }
    std::string gateway() const override { return base_url() + "/"; }
    std::string keys_toml() const override {
        return std::string("app_key = \"") + app_key + "\"\napp_secret = \"" + app_secret +
               "\"\nchan_tag = \"" + chan_tag + "\"\n";
    }
    std::vector<std::string> secrets() const override { return {app_secret}; }

    std::string link_for(const FakeProduct& p) const override {
        return std::string("https://t.vip.com/fake/") + chan_tag + "/" + p.id;
    }
    std::string link_for_id(const std::string& id) const override {
        return std::string("https://t.vip.com/fake/") + chan_tag + "/goods/" + id;
    }

  private:
    test_support::Answer handle(const test_support::RecordedRequest& r) {
        const Fields query = query_fields(r);
        const std::string method = field(query, "method");
        count(method);
        const std::optional<Failure> failure = take_failure();
        rapidjson::Document body;
        body.Parse(r.body.c_str());
        if (auto refusal = check(r, query, body)) {
            refuse(refusal->reason);
            return answer(200, error_body(refusal->code, refusal->reason));
        }
        if (failure) {
            return failed(*failure);
        }
        if (method == "query") {
            const rapidjson::Value& req = body["request"];
            set_keyword(req["keyword"].GetString());
            return goods(listed(false,
                                static_cast<std::size_t>(req["page"].GetInt() - 1) * req["pageSize"].GetInt(),
                                req["pageSize"].GetInt()));
        }
        if (method == "goodsList") {
            const rapidjson::Value& req = body["request"];
            return goods(listed(true,
                                static_cast<std::size_t>(req["page"].GetInt() - 1) * req["pageSize"].GetInt(),
                                req["pageSize"].GetInt()));
        }
        return links(body["goodsIdList"]);
    }

    std::optional<Refusal> check(const test_support::RecordedRequest& r, const Fields& query,
                                 const rapidjson::Document& body) const {
        if (r.method != "POST") {
            return Refusal{"vipapis.miss-parameter", "不是 POST"};
        }
        for (const char* name : {"service", "method", "version", "timestamp", "format", "appKey", "sign"}) {
            if (field(query, name).empty()) {
                return Refusal{"vipapis.miss-parameter", std::string("缺少 ") + name};
            }
        }
        if (field(query, "appKey") != app_key) {
            return Refusal{"vipapis.appkey-not-exist", "appKey 不符"};
        }
        if (strcasecmp(field(query, "format").c_str(), "json") != 0) {
            return Refusal{"vipapis.param-invalid", "format 不是 json"};
        }
        const std::string stamp = field(query, "timestamp");
        long long t = 0;
        const auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), t);
        if (ec != std::errc() || end != stamp.data() + stamp.size() || std::llabs(t - now_seconds()) > 600) {
            return Refusal{"vipapis.param-invalid", "timestamp 超出 10 分钟"};
        }
        if (field(query, "sign") != signature(query, r.body)) {
            return Refusal{"vipapis.sign-not-match", "签名不符"};
        }
        if (body.HasParseError() || !body.IsObject()) {
            return Refusal{"vipapis.param-invalid", "body 不是 JSON 对象"};
        }
        return arguments(field(query, "service"), field(query, "method"), body);
    }

    static std::string signature(const Fields& query, const std::string& body) {
        return ua::upper(ua::hmac_md5_hex(app_secret, signed_pairs(query) + body));
    }

    // Each method's own arguments, with the publisher's channel tag where the method takes one.
    static std::optional<Refusal> arguments(const std::string& service, const std::string& method,
                                            const rapidjson::Value& body) {
        const rapidjson::Value* req = member(body, "request");
        if (service == goods_service && method == "query") {
            if (req == nullptr || !text(member(*req, "keyword")) ||
                !positive_int(member(*req, "page"), 100000) || !positive_int(member(*req, "pageSize"), 50) ||
                !text(member(*req, "requestId"))) {
                return Refusal{"vipapis.miss-parameter", "query: keyword/page/pageSize/requestId"};
            }
            return std::nullopt;
        }
        if (service == goods_service && method == "goodsList") {
            if (req == nullptr || !member(*req, "channelType") || !member(*req, "sourceType") ||
                !positive_int(member(*req, "page"), 100000) || !positive_int(member(*req, "pageSize"), 100) ||
                !text(member(*req, "requestId"))) {
                return Refusal{"vipapis.miss-parameter",
                               "goodsList: channelType/sourceType/page/pageSize/requestId"};
            }
            return tagged(*req);
        }
        if (service == url_service && method == "genByGoodsId") {
            const rapidjson::Value* ids = member(body, "goodsIdList");
            if (ids == nullptr || !ids->IsArray() || ids->Empty() || ids->Size() > 50 ||
                !std::all_of(ids->Begin(), ids->End(), [](const auto& v) { return text(&v); }) ||
                !text(member(body, "requestId"))) {
                return Refusal{"vipapis.miss-parameter", "genByGoodsId: goodsIdList/requestId"};
            }
            return tagged(body);
        }
        return Refusal{"vipapis.service-not-exist", "未知的 service/method: " + service + " " + method};
    }

    static std::optional<Refusal> tagged(const rapidjson::Value& args) {
        const rapidjson::Value* tag = member(args, "chanTag");
        if (tag == nullptr || !tag->IsString() || std::string(tag->GetString()) != chan_tag) {
            return Refusal{"vipapis.param-invalid", "chanTag 不符"};
        }
        return std::nullopt;
    }

    test_support::Answer failed(Failure f) const {
        switch (f) {
            case Failure::signature:
                return answer(200, error_body("vipapis.sign-not-match", "Sign not match"));
            case Failure::credentials:
                return answer(200, error_body("vipapis.api-invalidate-permission", "没有调用该接口的权限"));
            case Failure::too_frequent:
                return answer(200, error_body("vipapis.app-flow-overrun", "应用调用量超出限制"));
            case Failure::arguments:
                return answer(200, error_body("vipapis.miss-parameter", "The pageSize field is invalid!"));
            case Failure::token_expired:
                return answer(200, error_body("vipapis.oauth-expired", "accessToken 已过期"));
            case Failure::malformed:
                break;
        }
        return bad_gateway();
    }

    static void write_goods(Writer& w, const FakeProduct& p) {
        w.StartObject();
        w.Key("goodsId");
        w.String(p.id.c_str());
        w.Key("goodsName");
        w.String(p.name.c_str());
        w.Key("brandName");
        w.String("唯品自营");
        if (!p.shop.empty()) {
            w.Key("storeInfo");
            w.StartObject();
            w.Key("storeName");
            w.String(p.shop.c_str());
            w.Key("storeId");
            w.String("1");
            w.EndObject();
        }
        w.Key("vipPrice");
        w.String(yuan(p.price_fen).c_str());
        w.Key("marketPrice");
        w.String(yuan(p.list_price_fen()).c_str());
        w.Key("goodsThumbUrl");
        w.String(("//h2.appsimg.com/fake/" + p.id + ".jpg").c_str());
        if (p.coupon_fen > 0) {
            w.Key("couponInfo");
            w.StartObject();
            w.Key("couponNo");
            w.String("c1");
            w.Key("fav");
            w.String(yuan(p.coupon_fen).c_str());
            w.Key("buy");
            w.String("0");
            w.Key("couponType");
            w.Int(2);
            w.EndObject();
        }
        w.EndObject();
    }

    // A successful answer whose result `members` writes.
    template <typename Members>
    test_support::Answer success(Members members) const {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("returnCode");
        w.String("0");
        w.Key("result");
        w.StartObject();
        members(w);
        w.EndObject();
        w.EndObject();
        return answer(200, buf.GetString());
    }

    test_support::Answer goods(const std::vector<FakeProduct>& list) const {
        return success([&](Writer& w) {
            w.Key("goodsInfoList");
            w.StartArray();
            for (const auto& p : list) {
                write_goods(w, p);
            }
            w.EndArray();
            w.Key("total");
            w.Uint64(list.size());
        });
    }

    test_support::Answer links(const rapidjson::Value& ids) const {
        return success([&](Writer& w) {
            w.Key("urlInfoList");
            w.StartArray();
            for (const auto& v : ids.GetArray()) {
                const std::string id = v.GetString();
                const auto p = product(id);
                const std::string link = p ? link_for(*p) : link_for_id(id);
                w.StartObject();
                w.Key("source");
                w.String(id.c_str());
                w.Key("url");
                w.String(link.c_str());
                w.Key("longUrl");
                w.String((link + "?long=1").c_str());
                w.EndObject();
            }
            w.EndArray();
        });
    }
};

}  // namespace

std::unique_ptr<UnionFake> make_vip_fake(const test_support::TlsFiles& tls) {
    return std::make_unique<VipFake>(tls);
}

}  // namespace union_fakes
