// JD's JOS gateway as its documents describe it: POST form parameters, the common parameters checked (app
// key, method, v 1.0, format json, sign_method md5, a timestamp within 6 minutes, the md5 signature over the
// sorted name+value pairs with 360buy_param_json among them), the business parameters as one JSON text,
// answers under "<method>_responce" with the result as a JSON text of its own, gateway errors under
// "error_response" and business errors inside the result.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "fake_base.h"

namespace union_fakes {

namespace {

constexpr const char* app_key = "demoJdKey";
constexpr const char* app_secret = "testJdSecret";
constexpr const char* site_id = "4100001234";
constexpr const char* position_id = "3003001234";
constexpr const char* search = "jd.union.open.goods.query";
constexpr const char* link = "jd.union.open.promotion.common.get";
constexpr const char* featured = "jd.union.open.goods.jingfen.query";

struct GatewayError {
    const char* code;
    const char* zh;
    const char* en;
};

std::string gateway_error_body(const GatewayError& e) {
    return wrapped_object("error_response", [&](Writer& w) {
        w.Key("code");
        w.String(e.code);
        w.Key("zh_desc");
        w.String(e.zh);
        w.Key("en_desc");
        w.String(e.en);
    });
}

// {"<method>_responce":{"code":"0","<result>":"<inner as JSON text>"}}
std::string wrapped(const std::string& method, const char* result, const std::string& inner) {
    std::string member = method;
    for (char& c : member) {
        c = c == '.' ? '_' : c;
    }
    return wrapped_object(member + "_responce", [&](Writer& w) {
        w.Key("code");
        w.String("0");
        w.Key(result);
        w.String(inner.c_str(), static_cast<rapidjson::SizeType>(inner.size()));
    });
}

std::string business_error(const std::string& method, int code, const char* message) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key("code");
    w.Int(code);
    w.Key("message");
    w.String(message);
    w.EndObject();
    return wrapped(method, method == link ? "getResult" : "queryResult", buf.GetString());
}

std::string expected_sign(const Fields& f) {
    const std::string pairs = signed_pairs(f);
    return md5_wrapped(app_secret, pairs);
}

struct Broken {
    std::string why;
    GatewayError error;
};

std::optional<Broken> broken_common_rule(const Fields& f) {
    const std::string method = field(f, "method");
    if (method != search && method != link && method != featured) {
        return Broken{"method 不存在: " + method, {"15", "不存在的方法名", "Invalid Method"}};
    }
    if (field(f, "app_key") != app_key) {
        return Broken{"app_key 不符", {"19", "无效的app_Key", "Invalid App Key"}};
    }
    if (field(f, "v") != "1.0" || field(f, "format") != "json") {
        return Broken{"v 或 format 不符", {"5", "不支持的版本号", "Unsupported Version"}};
    }
    const auto ts = beijing_seconds(field(f, "timestamp"));
    if (!ts || *ts < now_seconds() - 360 || *ts > now_seconds() + 360) {
        return Broken{"timestamp 超出 6 分钟", {"8", "非法的时间戳参数", "Invalid Timestamp"}};
    }
    if (field(f, "sign_method") != "md5" || field(f, "sign") != expected_sign(f)) {
        return Broken{"签名不符", {"12", "无效签名", "Invalid Signature"}};
    }
    return std::nullopt;
}

GatewayError failure_error(Failure f) {
    switch (f) {
        case Failure::signature:
            return {"12", "无效签名", "Invalid Signature"};
        case Failure::too_frequent:
            return {"2", "限制时间内调用失败次数", "App Call Limited"};
        case Failure::arguments:
            return {"8", "非法的时间戳参数", "Invalid Timestamp"};
        case Failure::credentials:
        case Failure::token_expired:
        case Failure::malformed:
            break;
    }
    return {"19", "无效的app_Key", "Invalid App Key"};
}

std::optional<std::int64_t> int_member(const rapidjson::Value* v, const char* name) {
    if (v == nullptr || !v->IsObject()) {
        return std::nullopt;
    }
    const auto it = v->FindMember(name);
    if (it == v->MemberEnd() || !it->value.IsInt64()) {
        return std::nullopt;
    }
    return it->value.GetInt64();
}

std::string string_member(const rapidjson::Value* v, const char* name) {
    if (v == nullptr || !v->IsObject()) {
        return "";
    }
    const auto it = v->FindMember(name);
    return it == v->MemberEnd() || !it->value.IsString() ? "" : it->value.GetString();
}

const rapidjson::Value* member(const rapidjson::Value& v, const char* name) {
    if (!v.IsObject()) {
        return nullptr;
    }
    const auto it = v.FindMember(name);
    return it == v.MemberEnd() || !it->value.IsObject() ? nullptr : &it->value;
}

class JdFake : public FakeBase {
  public:
    explicit JdFake(const test_support::TlsFiles& tls) : FakeBase(tls) {
        serve("/routerjson", [this](const test_support::RecordedRequest& r) { return handle(r); });
    }
    ~JdFake() override { stop(); }

    const char* source() const override { return "jd"; }
    std::string gateway() const override { return base_url() + "/routerjson"; }
    std::string keys_toml() const override {
        return std::string("app_key = \"") + app_key + "\"\napp_secret = \"" + app_secret +
               "\"\nsite_id = \"" + site_id + "\"\nposition_id = \"" + position_id + "\"\n";
    }
    std::vector<std::string> secrets() const override { return {app_secret}; }

    std::string link_for(const FakeProduct& p) const override {
        return link_for_id(p.id) + (p.coupon_fen > 0 ? "&coupon=1" : "");
    }
    std::string link_for_id(const std::string& id) const override {
        return std::string("https://union-click.jd.com/jdc?e=") + position_id + "&sku=" + id;
    }

  private:
    static std::string best_coupon(const FakeProduct& p) {
        return "https://coupon.m.jd.com/coupons/show.action?key=best" + p.id;
    }

    test_support::Answer handle(const test_support::RecordedRequest& r) {
        const Fields f = posted_call(r);
        const std::string method = field(f, "method");
        if (auto broken = broken_common_rule(f)) {
            refuse(broken->why);
            return answer(200, gateway_error_body(broken->error));
        }
        rapidjson::Document business;
        const std::string json = field(f, "360buy_param_json");
        business.Parse(json.c_str(), json.size());
        if (business.HasParseError() || !business.IsObject()) {
            refuse("360buy_param_json 不是 JSON 对象");
            return answer(200, business_error(method, 400, "参数错误"));
        }
        if (auto failure = take_failure()) {
            return *failure == Failure::malformed ? bad_gateway()
                                                  : answer(200, gateway_error_body(failure_error(*failure)));
        }
        if (method == link) {
            return promotion(member(business, "promotionCodeReq"));
        }
        const rapidjson::Value* req = member(business, method == search ? "goodsReqDTO" : "goodsReq");
        const auto index = int_member(req, "pageIndex");
        const auto size = int_member(req, "pageSize");
        const bool bad_request = method == search ? string_member(req, "keyword").empty()
                                                  : !int_member(req, "eliteId").has_value();
        if (!index || !size || *index < 1 || *size < 1 || *size > 50 || bad_request) {
            refuse("分页或必填参数不合规");
            return answer(200, business_error(method, 400, "参数错误"));
        }
        if (method == search) {
            set_keyword(string_member(req, "keyword"));
        }
        return answer(200,
                      wrapped(method, "queryResult", page_text(page(method == featured, *index, *size))));
    }

    test_support::Answer promotion(const rapidjson::Value* req) {
        const std::string material = string_member(req, "materialId");
        const std::string prefix = "https://item.jd.com/";
        const std::string sku = material.rfind(prefix, 0) == 0 && material.size() > prefix.size() + 5
                                    ? material.substr(prefix.size(), material.size() - prefix.size() - 5)
                                    : "";
        if (sku.empty() || material.substr(material.size() - 5) != ".html") {
            refuse("materialId 不是商品地址: " + material);
            return answer(200, business_error(link, 400, "参数错误"));
        }
        if (string_member(req, "siteId") != site_id ||
            int_member(req, "positionId") != std::stoll(position_id)) {
            refuse("siteId / positionId 不是发布者的");
            return answer(200, business_error(link, 403, "推广位不属于该网站"));
        }
        const std::string coupon = string_member(req, "couponUrl");
        const auto p = product(sku);
        std::string url = link_for_id(sku);
        if (!coupon.empty()) {
            if (!p || p->coupon_fen == 0 || coupon != best_coupon(*p)) {
                refuse("couponUrl 不是该商品最好的券");
                return answer(200, business_error(link, 2001904, "优惠券接口异常，请稍后重试"));
            }
            url = link_for(*p);
        }
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("code");
        w.Int(200);
        w.Key("data");
        w.StartObject();
        w.Key("clickURL");
        w.String(url.c_str());
        w.EndObject();
        w.Key("message");
        w.String("success");
        w.EndObject();
        return answer(200, wrapped(link, "getResult", buf.GetString()));
    }

    static void money(Writer& w, const char* name, std::int64_t fen) {
        const std::string yuan = yuan_text(fen < 0 ? 0 : fen);
        w.Key(name);
        w.RawValue(yuan.c_str(), yuan.size(), rapidjson::kNumberType);
    }

    static void coupon(Writer& w, const std::string& url, std::int64_t fen, int best) {
        w.StartObject();
        w.Key("link");
        w.String(url.c_str());
        money(w, "discount", fen);
        w.Key("isBest");
        w.Int(best);
        w.EndObject();
    }

    static void sku(Writer& w, const FakeProduct& p) {
        w.StartObject();
        w.Key("skuId");
        number_or_text(w, p.id);
        w.Key("skuName");
        w.String(p.name.c_str());
        if (!p.shop.empty()) {
            w.Key("shopInfo");
            w.StartObject();
            w.Key("shopName");
            w.String(p.shop.c_str());
            w.EndObject();
        }
        w.Key("priceInfo");
        w.StartObject();
        money(w, "price", p.price_fen);
        money(w, "lowestPrice", p.price_fen);
        money(w, "lowestCouponPrice", p.price_fen - p.coupon_fen);
        w.EndObject();
        if (p.coupon_fen > 0) {
            w.Key("couponInfo");
            w.StartObject();
            w.Key("couponList");
            w.StartArray();
            coupon(w, "https://coupon.m.jd.com/coupons/show.action?key=other" + p.id, p.coupon_fen / 2, 0);
            coupon(w, best_coupon(p), p.coupon_fen, 1);
            w.EndArray();
            w.EndObject();
        }
        w.Key("imageInfo");
        w.StartObject();
        w.Key("imageList");
        w.StartArray();
        w.StartObject();
        w.Key("url");
        w.String(("//img14.360buyimg.com/n1/" + p.id + ".jpg").c_str());
        w.EndObject();
        w.EndArray();
        w.EndObject();
        if (!p.sales.empty()) {
            w.Key("inOrderCount30Days");
            number_or_text(w, p.sales);
        }
        w.EndObject();
    }

    static std::string page_text(const std::vector<FakeProduct>& rows) {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("code");
        w.Int(200);
        w.Key("message");
        w.String("success");
        w.Key("data");
        w.StartArray();
        for (const FakeProduct& p : rows) {
            sku(w, p);
        }
        w.EndArray();
        w.Key("totalCount");
        w.Int64(static_cast<std::int64_t>(rows.size()));
        w.EndObject();
        return buf.GetString();
    }
};

}  // namespace

std::unique_ptr<UnionFake> make_jd_fake(const test_support::TlsFiles& tls) {
    return std::make_unique<JdFake>(tls);
}

}  // namespace union_fakes
