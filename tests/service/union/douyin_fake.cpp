// A loopback 抖店 open platform for 精选联盟 calls, read from its documents: a POST per method at the
// method's path, system parameters in the query, param_json in the body (or, the older way, in the query),
// the signature rebuilt from what arrived, the timestamp (GMT+8) within 10 minutes, the access token the last
// one it issued (or the one before, for its grace hour), and the documented answers and error shapes.
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "fake_base.h"
#include "signing.h"

namespace union_fakes {

namespace {

namespace ua = mihuotong::service::union_api;
using test_support::Answer;
using test_support::RecordedRequest;

const char* const app_key = "7012345678901234567";
const char* const app_secret = "testSecretDouyin";
const char* const pid = "dy_107000000000_1234_5678";
const char* const auth_id = "1234567";
const std::int64_t token_lifetime = 7 * 24 * 3600;
const std::int64_t grace = 3600;

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string error_body(int code, const std::string& msg, const std::string& sub_code,
                       const std::string& sub_msg) {
    return "{\"code\":" + std::to_string(code) + ",\"msg\":" + quoted(msg) +
           ",\"sub_code\":" + quoted(sub_code) + ",\"sub_msg\":" + quoted(sub_msg) +
           ",\"log_id\":\"202701010000000000000000000000\",\"data\":{}}";
}

std::string ok_body(const std::string& data) {
    return "{\"code\":10000,\"msg\":\"success\",\"sub_code\":\"\",\"sub_msg\":\"\",\"log_id\":"
           "\"2027010100000000\","
           "\"data\":" +
           data + "}";
}

bool digits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::string member(const rapidjson::Value& v, const char* name) {
    const auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

std::int64_t int_member(const rapidjson::Value& v, const char* name) {
    const auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : -1;
}

bool has_member(const rapidjson::Value& v, const char* name) {
    return v.FindMember(name) != v.MemberEnd();
}

// Members in byte order of their names, as the signature's rule wants them sent.
bool sorted_members(const rapidjson::Value& v) {
    std::string last;
    bool first = true;
    for (const auto& m : v.GetObject()) {
        const std::string name(m.name.GetString(), m.name.GetStringLength());
        if (!first && !(last < name))
            return false;
        last = name;
        first = false;
    }
    return true;
}

class DouyinFake : public FakeBase {
  public:
    explicit DouyinFake(const test_support::TlsFiles& tls) : FakeBase(tls) {
        for (const char* method :
             {"buyin.kolMaterialsProductsSearch", "buyin.kolProductShare", "token.create", "token.refresh"}) {
            std::string path = std::string("/") + method;
            std::replace(path.begin(), path.end(), '.', '/');
            serve(path, [this, m = std::string(method)](const RecordedRequest& r) { return handle(m, r); });
        }
    }
    ~DouyinFake() override { stop(); }

    const char* source() const override { return "douyin"; }
    std::string gateway() const override { return base_url(); }
    std::string keys_toml() const override {
        return std::string("app_key = \"") + app_key + "\"\napp_secret = \"" + app_secret + "\"\npid = \"" +
               pid + "\"\nauth_subject_type = \"DouKe\"\nauth_id = \"" + auth_id + "\"\n";
    }
    std::vector<std::string> secrets() const override { return {app_secret}; }

    // Douyin has no featured list: nothing asks for it.
    void set_featured(std::vector<FakeProduct>) override {}
    std::string link_for(const FakeProduct& p) const override { return share_link(p.id); }
    std::string link_for_id(const std::string& id) const override { return share_link(id) + "&single=1"; }

  private:
    struct Issued {
        std::string access;
        std::string refresh;
        std::int64_t until = 0;  // the current pair's expiry; the previous pair's end of grace
    };

    static std::string share_link(const std::string& id) {
        return "https://haohuo.jinritemai.com/ecommerce/trade/detail/index.html?id=" + id + "&pid=" + pid;
    }

    // One call at a time, so that the tokens issued and the calls' checks of them agree.
    Answer handle(const std::string& method, const RecordedRequest& r) {
        count(method);
        std::lock_guard<std::mutex> lock(tokens_mutex_);
        return respond(method, r);
    }

    Answer refused(const std::string& reason, int code, const std::string& msg, const std::string& sub_code,
                   const std::string& sub_msg) {
        refuse(reason);
        return answer(200, error_body(code, msg, sub_code, sub_msg));
    }

    Answer respond(const std::string& method, const RecordedRequest& r) {
        auto q = query_fields(r);
        const std::string pj = r.method == "POST" && !r.body.empty() ? r.body : q["param_json"];
        if (q["method"] != method)
            return refused("method 与路径不符", 40001, "缺少必选参数", "isv.method-missing", "");
        if (q["app_key"] != app_key)
            return refused("app_key 不符", 40003, "非法的参数", "isv.app-id-invalid", "");
        if (q["v"] != "2")
            return refused("v 不是 2", 40003, "非法的参数", "isv.parameter-invalid", "v");
        const auto t = beijing_seconds(q["timestamp"]);
        if (!t || std::llabs(*t - now_seconds()) > 600)
            return refused("timestamp 超出 10 分钟", 40003, "非法的参数", "isv.parameter-invalid",
                           "timestamp");
        const std::string sign_method = q.count("sign_method") ? q["sign_method"] : "md5";
        const std::string s = std::string(app_secret) + "app_key" + q["app_key"] + "method" + q["method"] +
                              "param_json" + pj + "timestamp" + q["timestamp"] + "v" + q["v"] + app_secret;
        const std::string expected = sign_method == "hmac-sha256" ? ua::hmac_sha256_hex(app_secret, s)
                                     : sign_method == "md5"       ? ua::md5_hex(s)
                                                                  : "";
        if (expected.empty() || q["sign"] != expected)
            return refused("签名不符", 40003, "非法的参数", "isv.signature-invalid", "签名校验失败");
        rapidjson::Document params;
        params.Parse(pj.c_str(), pj.size());
        if (params.HasParseError() || !params.IsObject() || !sorted_members(params))
            return refused("param_json 不是按名排序的 JSON 对象", 40003, "非法的参数",
                           "isv.parameter-format-invalid", "业务参数json解析失败");
        const bool token_call = method.rfind("token.", 0) == 0;
        if (!token_call && !known_token(q["access_token"]))
            return refused("access_token 不是最后发出的", 40003, "非法的参数", "isv.access-token-no-existed",
                           "access_token不存在，请使用最新的access_token访问");
        if (const auto failure = take_failure())
            return failure_answer(*failure);
        if (method == "buyin.kolMaterialsProductsSearch")
            return search(params);
        if (method == "buyin.kolProductShare")
            return share(params);
        if (method == "token.create")
            return create_token(params);
        return refresh_token(params);
    }

    bool known_token(const std::string& token) const {
        if (token.empty())
            return false;
        if (token == current_.access)
            return true;
        return token == previous_.access && std::time(nullptr) < previous_.until;
    }

    Answer failure_answer(Failure f) const {
        switch (f) {
            case Failure::signature:
                return answer(200, error_body(40003, "非法的参数", "isv.signature-invalid", "签名校验失败"));
            case Failure::credentials:
                return answer(200, error_body(30002, "IP不在白名单内", "isv.invalid_ip", "IP不在白名单内"));
            case Failure::too_frequent:
                return answer(200, error_body(50002, "业务处理失败", "isv.business-failed:4195",
                                              "今日访问商品数已达上限"));
            case Failure::arguments:
                return answer(200, error_body(40004, "非法的参数", "isv.parameter-invalid:4097",
                                              "参数校验失败: 无效分页大小"));
            case Failure::token_expired:
                return answer(
                    200, error_body(40003, "非法的参数", "isv.access-token-expired", "access_token已过期"));
            case Failure::malformed:
                break;
        }
        return bad_gateway();
    }

    Answer search(const rapidjson::Value& p) {
        const std::int64_t page = int_member(p, "page");
        const std::int64_t size = int_member(p, "page_size");
        if (int_member(p, "search_type") < 0 || int_member(p, "sort_type") < 0)
            return refused("search_type 或 sort_type 缺失", 40001, "缺少必选参数", "isv.missing-parameter",
                           "");
        if (page < 1)
            return refused("page 无效", 40004, "非法的参数", "isv.parameter-invalid:257", "参数校验失败");
        if (size < 1 || size > 20)
            return refused("page_size 超过 20", 40004, "非法的参数", "isv.parameter-invalid:4097",
                           "参数校验失败: 无效分页大小");
        set_keyword(member(p, "title"));
        std::string list;
        for (const FakeProduct& product :
             listed(false, static_cast<std::size_t>((page - 1) * size), static_cast<std::size_t>(size))) {
            if (!list.empty())
                list += ',';
            list += product_json(product);
        }
        return answer(200, ok_body("{\"total\":" + std::to_string(listed_count(false)) + ",\"products\":[" +
                                   list + "]}"));
    }

    static std::string product_json(const FakeProduct& p) {
        const std::int64_t coupon_price =
            p.coupon_fen > 0 ? std::max<std::int64_t>(p.price_fen - p.coupon_fen, 0) : 0;
        return "{\"product_id\":" + (digits(p.id) ? p.id : quoted(p.id)) + ",\"title\":" + quoted(p.name) +
               ",\"price\":" + std::to_string(p.price_fen) +
               ",\"coupon_price\":" + std::to_string(coupon_price) +
               ",\"cos_fee\":100,\"cos_ratio\":10,\"sales\":" + (digits(p.sales) ? p.sales : "0") +
               ",\"cover\":\"https://p3-aio.ecombdimg.com/obj/fake/" + p.id +
               ".jpeg\",\"detail_url\":" + "\"https://haohuo.jinritemai.com/views/product/item2?id=" + p.id +
               "\",\"shop_id\":2232," + "\"shop_name\":" + quoted(p.shop) +
               ",\"in_stock\":true,\"sharable\":true}";
    }

    Answer share(const rapidjson::Value& p) {
        const std::string url = member(p, "product_url");
        if (url.empty())
            return refused("product_url 缺失", 40004, "非法的参数", "isv.parameter-invalid:4134",
                           "无效商品URL");
        if (member(p, "pid") != pid)
            return refused("pid 不是推广者的", 40004, "非法的参数", "isv.parameter-invalid:4102",
                           "参数校验失败：无效 PID");
        const auto at = url.find("id=");
        const std::string id = at == std::string::npos ? "" : url.substr(at + 3);
        if (!digits(id))
            return refused("product_url 无商品 id", 40004, "非法的参数", "isv.parameter-invalid:4134",
                           "无效商品URL");
        const auto listed_product = product(id);
        std::string data = "{\"dy_deeplink\":\"snssdk1128://ec_goods_detail?promotion_id=" + id + "\"";
        const auto need = p.FindMember("need_share_link");
        if (need != p.MemberEnd() && need->value.IsBool() && need->value.GetBool())
            data += ",\"share_link\":" + quoted(listed_product ? link_for(*listed_product) : link_for_id(id));
        return answer(200, ok_body(data + "}"));
    }

    Answer create_token(const rapidjson::Value& p) {
        if (member(p, "grant_type") != "authorization_self" || !has_member(p, "code") ||
            member(p, "code") != "")
            return refused("自用型授权参数不符", 50002, "业务处理失败", "isv.business-failed:31003",
                           "31003:生成token失败");
        if (member(p, "auth_subject_type") != "DouKe" || member(p, "auth_id") != auth_id)
            return refused("授权主体不符", 50002, "业务处理失败", "isv.business-failed:31005",
                           "31005:根据appId和shopId未找到授权记录");
        return issue();
    }

    Answer refresh_token(const rapidjson::Value& p) {
        const std::string r = member(p, "refresh_token");
        if (member(p, "grant_type") != "refresh_token" || r.empty() ||
            (r != current_.refresh && !(r == previous_.refresh && std::time(nullptr) < previous_.until)))
            return refused("refresh_token 不是发出的", 50002, "业务处理失败", "isv.business-failed:31009",
                           "生成token失败, token不存在");
        // Before the last hour of its life a refresh gives the same pair with the same expiry; within it or
        // later, a new pair.
        const std::int64_t now = std::time(nullptr);
        return r == current_.refresh && now < current_.until - grace ? token_answer(current_.until - now)
                                                                     : issue();
    }

    // A new pair; the one before stays good for an hour.
    Answer issue() {
        const std::int64_t now = std::time(nullptr);
        previous_ = current_;
        previous_.until = now + grace;
        ++issued_;
        current_.access = "fake-access-" + std::to_string(issued_);
        current_.refresh = "fake-refresh-" + std::to_string(issued_);
        current_.until = now + token_lifetime;
        return token_answer(token_lifetime);
    }

    Answer token_answer(std::int64_t expires_in) const {
        return answer(200, ok_body("{\"access_token\":" + quoted(current_.access) +
                                   ",\"expires_in\":" + std::to_string(expires_in) + ",\"refresh_token\":" +
                                   quoted(current_.refresh) + ",\"scope\":\"SCOPE\",\"authority_id\":\"" +
                                   auth_id + "\",\"auth_subject_type\":\"DouKe\"}"));
    }

    std::mutex tokens_mutex_;
    Issued current_;
    Issued previous_;
    int issued_ = 0;
};

}  // namespace

std::unique_ptr<UnionFake> make_douyin_fake(const test_support::TlsFiles& tls) {
    return std::make_unique<DouyinFake>(tls);
}

}  // namespace union_fakes
