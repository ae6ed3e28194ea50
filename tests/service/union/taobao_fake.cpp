// Taobao's TOP gateway as its documents describe it: POST form parameters, the common parameters checked
// (app key, method, v 2.0, format json, a timestamp within 10 minutes, md5 or hmac signature over the sorted
// name+value pairs), the publisher's adzone_id required, answers under "<method>_response" and errors under
// "error_response" with TOP's codes.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "fake_base.h"
#include "signing.h"

namespace union_fakes {

namespace {

namespace ua = mihuotong::service::union_api;

constexpr const char* app_key = "demoTbKey";
constexpr const char* app_secret = "testTbSecret";
constexpr const char* adzone_id = "12345678";
constexpr const char* material_id = "13366";
constexpr const char* search = "taobao.tbk.dg.material.optional";
constexpr const char* convert = "taobao.tbk.item.convert";
constexpr const char* featured = "taobao.tbk.dg.optimus.material";

struct TopError {
    int code;
    const char* msg;
    const char* sub_code;
    const char* sub_msg;
};

std::string error_body(const TopError& e) {
    return wrapped_object("error_response", [&](Writer& w) {
        w.Key("code");
        w.Int(e.code);
        w.Key("msg");
        w.String(e.msg);
        if (e.sub_code[0] != '\0') {
            w.Key("sub_code");
            w.String(e.sub_code);
            w.Key("sub_msg");
            w.String(e.sub_msg);
        }
        w.Key("request_id");
        w.String("fake-request");
    });
}

// The signed string rebuilt from what arrived: every field but sign, sorted by name, name+value.
std::string expected_sign(const Fields& f) {
    const std::string pairs = signed_pairs(f);
    const auto it = f.find("sign_method");
    if (it != f.end() && it->second == "hmac") {
        return ua::upper(ua::hmac_md5_hex(app_secret, pairs));
    }
    return md5_wrapped(app_secret, pairs);
}

std::optional<std::int64_t> number_field(const Fields& f, const char* name) {
    const std::string v = field(f, name);
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(v);
}

struct Broken {
    std::string why;
    TopError error;
};

// The first documented rule the call breaks.
std::optional<Broken> broken_rule(const Fields& f) {
    const std::string method = field(f, "method");
    if (method != search && method != convert && method != featured) {
        return Broken{"method 不存在: " + method, {22, "Invalid Method", "", ""}};
    }
    if (field(f, "app_key") != app_key) {
        return Broken{"app_key 不符", {29, "Invalid App Key", "", ""}};
    }
    if (field(f, "v") != "2.0" || field(f, "format") != "json") {
        return Broken{"v 或 format 不符", {34, "Unsupported Version", "", ""}};
    }
    const auto ts = beijing_seconds(field(f, "timestamp"));
    if (!ts || *ts < now_seconds() - 600 || *ts > now_seconds() + 600) {
        return Broken{"timestamp 超出 10 分钟", {31, "Invalid Timestamp", "", ""}};
    }
    const std::string sign_method = field(f, "sign_method");
    if ((sign_method != "md5" && sign_method != "hmac") || field(f, "sign") != expected_sign(f)) {
        return Broken{"签名不符", {25, "Invalid signature", "", ""}};
    }
    if (field(f, "adzone_id") != adzone_id) {
        return Broken{"adzone_id 不是发布者的", {41, "Invalid arguments:adzone_id", "", ""}};
    }
    const bool paged = method != convert;
    const auto size = number_field(f, "page_size");
    if (paged && (!number_field(f, "page_no") || !size || *size < 1 || *size > 100)) {
        return Broken{"page_no / page_size 不合规", {41, "Invalid arguments:page_size", "", ""}};
    }
    if ((method == search && field(f, "q").empty()) ||
        (method == featured && field(f, "material_id").empty()) ||
        (method == convert && (field(f, "num_iids").empty() || field(f, "fields").empty()))) {
        return Broken{"缺少必选参数", {40, "Missing required arguments", "", ""}};
    }
    return std::nullopt;
}

TopError failure_error(Failure f) {
    switch (f) {
        case Failure::signature:
            return {25, "Invalid signature", "", ""};
        case Failure::credentials:
            return {11, "Insufficient isv permissions", "isv.permission-api-package-empty",
                    "请开通淘宝客 API 权限包"};
        case Failure::too_frequent:
            return {7, "App Call Limited", "accesscontrol.limited-by-app-access-count", "调用次数超限"};
        case Failure::arguments:
            return {15, "Remote service error", "isv.invalid-parameter", "参数错误"};
        case Failure::token_expired:
            return {27, "Invalid session", "session-expired", "session 已过期"};
        case Failure::malformed:
            break;
    }
    return {15, "Remote service error", "isp.unknown-error", ""};
}

class TaobaoFake : public FakeBase {
  public:
    explicit TaobaoFake(const test_support::TlsFiles& tls) : FakeBase(tls) {
        serve("/router/rest", [this](const test_support::RecordedRequest& r) { return handle(r); });
    }
    ~TaobaoFake() override { stop(); }

    const char* source() const override { return "taobao"; }
    std::string gateway() const override { return base_url() + "/router/rest"; }
    std::string keys_toml() const override {
        return std::string("app_key = \"") + app_key + "\"\napp_secret = \"" + app_secret +
               "\"\nadzone_id = \"" + adzone_id + "\"\nsign_method = \"hmac\"\nmaterial_id = \"" +
               material_id + "\"\n";
    }
    std::vector<std::string> secrets() const override { return {app_secret}; }

    std::string link_for(const FakeProduct& p) const override { return "https:" + link_as_written(p); }
    std::string link_for_id(const std::string& id) const override { return "https:" + convert_link(id); }

  private:
    static std::string pid() { return std::string("mm_0_0_") + adzone_id; }
    static std::string link_as_written(const FakeProduct& p) {
        if (p.coupon_fen > 0) {
            return "//uland.taobao.com/coupon/edetail?e=" + p.id + "&pid=" + pid();
        }
        return "//s.click.taobao.com/t?e=" + p.id + "&pid=" + pid();
    }
    static std::string convert_link(const std::string& id) {
        return "//s.click.taobao.com/t?convert=" + id + "&pid=" + pid();
    }

    test_support::Answer handle(const test_support::RecordedRequest& r) {
        const Fields f = posted_call(r);
        const std::string method = field(f, "method");
        if (auto broken = broken_rule(f)) {
            refuse(broken->why);
            return answer(200, error_body(broken->error));
        }
        if (auto failure = take_failure()) {
            return *failure == Failure::malformed ? bad_gateway()
                                                  : answer(200, error_body(failure_error(*failure)));
        }
        if (method == convert) {
            return answer(200, convert_body(field(f, "num_iids")));
        }
        if (method == search) {
            set_keyword(field(f, "q"));
        }
        const auto rows =
            page(method == featured, *number_field(f, "page_no"), *number_field(f, "page_size"));
        return answer(200, page_body(method, rows));
    }

    static void item(Writer& w, const FakeProduct& p, bool featured_list) {
        w.StartObject();
        w.Key("item_id");
        w.String(p.id.c_str());
        w.Key("title");
        w.String(p.name.c_str());
        if (!p.shop.empty()) {
            w.Key("shop_title");
            w.String(p.shop.c_str());
        }
        w.Key("pict_url");
        w.String(("//img.alicdn.com/i/" + p.id + ".jpg").c_str());
        w.Key("reserve_price");
        w.String(yuan_text(p.list_price_fen()).c_str());
        w.Key("zk_final_price");
        w.String(yuan_text(p.price_fen).c_str());
        if (!p.sales.empty()) {
            w.Key("volume");
            number_or_text(w, p.sales);
        }
        const std::string link = link_as_written(p);
        if (p.coupon_fen > 0) {
            w.Key("coupon_amount");
            w.String(yuan_text(p.coupon_fen).c_str());
            w.Key(featured_list ? "coupon_click_url" : "coupon_share_url");
            w.String(link.c_str());
        }
        w.Key(featured_list ? "click_url" : "url");
        w.String(p.coupon_fen > 0 ? ("//s.click.taobao.com/t?e=" + p.id + "&pid=" + pid()).c_str()
                                  : link.c_str());
        w.EndObject();
    }

    static std::string page_body(const std::string& method, const std::vector<FakeProduct>& rows) {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        std::string member = method.substr(std::string("taobao.").size());
        for (char& c : member) {
            c = c == '.' ? '_' : c;
        }
        w.StartObject();
        w.Key((member + "_response").c_str());
        w.StartObject();
        w.Key("total_results");
        w.Int64(static_cast<std::int64_t>(rows.size()));
        if (!rows.empty()) {
            w.Key("result_list");
            w.StartObject();
            w.Key("map_data");
            w.StartArray();
            for (const FakeProduct& p : rows) {
                item(w, p, method == featured);
            }
            w.EndArray();
            w.EndObject();
        }
        w.Key("request_id");
        w.String("fake-request");
        w.EndObject();
        w.EndObject();
        return buf.GetString();
    }

    static std::string convert_body(const std::string& ids) {
        return wrapped_object("tbk_item_convert_response", [&](Writer& w) {
            w.Key("results");
            w.StartObject();
            w.Key("n_tbk_item");
            w.StartArray();
            w.StartObject();
            w.Key("num_iid");
            number_or_text(w, ids);
            w.Key("click_url");
            w.String(convert_link(ids).c_str());
            w.EndObject();
            w.EndArray();
            w.EndObject();
        });
    }
};

}  // namespace

std::unique_ptr<UnionFake> make_taobao_fake(const test_support::TlsFiles& tls) {
    return std::make_unique<TaobaoFake>(tls);
}

}  // namespace union_fakes
