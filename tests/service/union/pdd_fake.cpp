// Pinduoduo's router as its documents describe it: one form POST per call naming the method in `type`,
// signed upper(md5(secret + sorted name+value + secret)), a timestamp in Unix seconds within 10 minutes.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "fake_base.h"

namespace union_fakes {

namespace {

constexpr const char* client_id = "demoPddClient";
constexpr const char* client_secret = "testPddSecret";
constexpr const char* pid = "12345678_987654321";
constexpr const char* router = "/api/router";

std::string error_body(int code, const std::string& sub_code, const std::string& message) {
    return wrapped_object("error_response", [&](Writer& w) {
        w.Key("error_code");
        w.Int(code);
        w.Key("error_msg");
        w.String(message.c_str());
        w.Key("sub_code");
        w.String(sub_code.c_str());
        w.Key("sub_msg");
        w.String(message.c_str());
        w.Key("request_id");
        w.String("fake-request");
    });
}

std::optional<std::size_t> number(const std::string& text) {
    std::size_t n = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return n;
}

// The JSON array of strings in goods_sign_list; nothing for anything else.
std::optional<std::vector<std::string>> string_list(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    if (d.HasParseError() || !d.IsArray() || d.Empty()) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto& v : d.GetArray()) {
        if (!v.IsString()) {
            return std::nullopt;
        }
        out.emplace_back(v.GetString(), v.GetStringLength());
    }
    return out;
}

class PddFake : public FakeBase {
  public:
    explicit PddFake(const test_support::TlsFiles& tls) : FakeBase(tls) {
        serve(router, [this](const test_support::RecordedRequest& r) { return handle(r); });
    }
    ~PddFake() override { stop(); }

    const char* source() const override { return "pdd"; }
    std::string gateway() const override { return base_url() + router; }
    std::string keys_toml() const override {
        return std::string("client_id = \"") + client_id + "\"\nclient_secret = \"" + client_secret +
               "\"\npid = \"" + pid + "\"\n";
    }
    std::vector<std::string> secrets() const override { return {client_secret}; }

    std::string link_for(const FakeProduct& p) const override {
        return std::string("https://p.pinduoduo.com/fake/") + pid + "/" + p.id +
               (p.coupon_fen > 0 ? "?coupon=1" : "");
    }
    std::string link_for_id(const std::string& id) const override {
        return std::string("https://p.pinduoduo.com/fake/") + pid + "/goods/" + id;
    }

  private:
    test_support::Answer handle(const test_support::RecordedRequest& r) {
        const Fields form = form_fields(r.body);
        const std::string type = field(form, "type");
        count(type);
        const std::optional<Failure> failure = take_failure();
        if (auto refusal = check(r, form)) {
            refuse(refusal->second);
            // 60001 under 50001: the position is not one registered by this publisher.
            const std::string sub_code = refusal->first == 50001 ? "60001" : std::to_string(refusal->first);
            return answer(200, error_body(refusal->first, sub_code, refusal->second));
        }
        if (failure) {
            return failed(*failure);
        }
        if (type == "pdd.ddk.goods.search") {
            return search(form);
        }
        if (type == "pdd.ddk.goods.promotion.url.generate") {
            return links(form);
        }
        if (type == "pdd.ddk.goods.zs.unit.url.gen") {
            return unit_link(form);
        }
        if (type == "pdd.ddk.goods.recommend.get") {
            return recommended(form);
        }
        refuse("未知的 type: " + type);
        return answer(200, error_body(10000, "10000", "参数错误: type"));
    }

    // The rules every call follows; the code and reason of the first one broken.
    std::optional<std::pair<int, std::string>> check(const test_support::RecordedRequest& r,
                                                     const Fields& form) const {
        if (r.method != "POST") {
            return std::make_pair(10000, "不是 POST");
        }
        if (r.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
            return std::make_pair(10000, "不是表单: " + r.header("Content-Type"));
        }
        for (const auto& [name, value] : form) {
            if (value.empty()) {
                return std::make_pair(10000, "空参数 " + name);
            }
        }
        if (field(form, "client_id") != client_id) {
            return std::make_pair(20031, "client_id 不符");
        }
        if (form.count("data_type") != 0 && field(form, "data_type") != "JSON") {
            return std::make_pair(10000, "data_type 不是 JSON");
        }
        const auto stamp = number(field(form, "timestamp"));
        if (!stamp || std::llabs(static_cast<long long>(*stamp) - now_seconds()) > 600) {
            return std::make_pair(10000, "timestamp 超出 10 分钟");
        }
        if (field(form, "sign") != signature(form)) {
            return std::make_pair(20004, "签名不符");
        }
        return required(form);
    }

    static std::string signature(const Fields& form) {
        return md5_wrapped(client_secret, signed_pairs(form));
    }

    // Each method's own parameters.
    static std::optional<std::pair<int, std::string>> required(const Fields& form) {
        const std::string type = field(form, "type");
        const char* position = type == "pdd.ddk.goods.promotion.url.generate" ? "p_id" : "pid";
        if (field(form, position) != pid) {
            return std::make_pair(50001, std::string("推广位不符: ") + position);
        }
        if (type == "pdd.ddk.goods.search" &&
            (field(form, "keyword").empty() || !number(field(form, "page")) ||
             !number(field(form, "page_size")))) {
            return std::make_pair(10000, "参数错误: keyword/page/page_size");
        }
        if (type == "pdd.ddk.goods.promotion.url.generate" && !string_list(field(form, "goods_sign_list"))) {
            return std::make_pair(10000, "参数错误: goods_sign_list");
        }
        if (type == "pdd.ddk.goods.zs.unit.url.gen" &&
            field(form, "source_url").find("goods_id=") == std::string::npos) {
            return std::make_pair(10000, "参数错误: source_url");
        }
        if (type == "pdd.ddk.goods.recommend.get" &&
            (!number(field(form, "limit")) || !number(field(form, "offset")) ||
             !number(field(form, "channel_type")))) {
            return std::make_pair(10000, "参数错误: channel_type/limit/offset");
        }
        return std::nullopt;
    }

    test_support::Answer failed(Failure f) const {
        switch (f) {
            case Failure::signature:
                return answer(200, error_body(20004, "20004", "签名验证失败"));
            case Failure::credentials:
                return answer(
                    200, error_body(50001, "60001", "未传入已经授权备案过的相关参数(pid/custom_parameters)"));
            case Failure::too_frequent:
                return answer(200, error_body(52103, "52103", "调用方法过于频繁"));
            case Failure::arguments:
                return answer(200, error_body(10000, "10000", "参数错误: page_size"));
            case Failure::token_expired:
                return answer(200, error_body(10019, "10019", "access_token已过期"));
            case Failure::malformed:
                break;
        }
        return bad_gateway();
    }

    static void write_goods(Writer& w, const FakeProduct& p) {
        w.StartObject();
        w.Key("goods_sign");
        w.String(p.id.c_str());
        w.Key("goods_name");
        w.String(p.name.c_str());
        w.Key("mall_name");
        w.String(p.shop.c_str());
        w.Key("goods_thumbnail_url");
        w.String(("//img.pddpic.com/fake/" + p.id + ".jpeg").c_str());
        w.Key("min_group_price");
        w.Int64(p.price_fen);
        w.Key("min_normal_price");
        w.Int64(p.price_fen + 300);
        w.Key("has_coupon");
        w.Bool(p.coupon_fen > 0);
        w.Key("coupon_discount");
        w.Int64(p.coupon_fen);
        w.Key("sales_tip");
        w.String(p.sales.c_str());
        w.Key("promotion_rate");
        w.Int(150);
        w.EndObject();
    }

    test_support::Answer goods_page(const char* response, const char* list,
                                    const std::vector<FakeProduct>& goods,
                                    const std::string& search_id) const {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key(response);
        w.StartObject();
        w.Key(list);
        w.StartArray();
        for (const auto& p : goods) {
            write_goods(w, p);
        }
        w.EndArray();
        w.Key("search_id");
        w.String(search_id.c_str());
        w.Key("total_count");
        w.Uint64(goods.size());
        w.EndObject();
        w.EndObject();
        return answer(200, buf.GetString());
    }

    test_support::Answer search(const Fields& form) {
        const std::string keyword = field(form, "keyword");
        set_keyword(keyword);
        const std::size_t page = std::max<std::size_t>(1, *number(field(form, "page")));
        const std::size_t size = *number(field(form, "page_size"));
        return goods_page("goods_search_response", "goods_list", listed(false, (page - 1) * size, size),
                          "fake-search-" + std::to_string(page));
    }

    test_support::Answer recommended(const Fields& form) const {
        return goods_page("goods_basic_detail_response", "list",
                          listed(true, *number(field(form, "offset")), *number(field(form, "limit"))),
                          "fake-featured");
    }

    static void write_link(Writer& w, const std::string& link) {
        w.StartObject();
        w.Key("mobile_short_url");
        w.String(link.c_str());
        w.Key("url");
        w.String((link + "&long=1").c_str());
        w.EndObject();
    }

    test_support::Answer links(const Fields& form) const {
        const std::vector<std::string> signs =
            string_list(field(form, "goods_sign_list")).value_or(std::vector<std::string>{});
        return answer(200, wrapped_object("goods_promotion_url_generate_response", [&](Writer& w) {
                          w.Key("goods_promotion_url_list");
                          w.StartArray();
                          for (const auto& sign : signs) {
                              const auto p = product(sign);
                              write_link(w, p ? link_for(*p) : link_for_id(sign));
                          }
                          w.EndArray();
                      }));
    }

    test_support::Answer unit_link(const Fields& form) const {
        const std::string source = field(form, "source_url");
        return answer(200, wrapped_object("goods_zs_unit_generate_response", [&](Writer& w) {
                          w.Key("mobile_short_url");
                          w.String(link_for_id(source.substr(source.find("goods_id=") + 9)).c_str());
                      }));
    }
};

}  // namespace

std::unique_ptr<UnionFake> make_pdd_fake(const test_support::TlsFiles& tls) {
    return std::make_unique<PddFake>(tls);
}

}  // namespace union_fakes
