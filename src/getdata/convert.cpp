// Batch link conversion: goods ids given by a user, turned into purchase links one request after another.
#include <mihuotong/config.h>

#include <utility>

#include "calls.h"
#include "reasons.h"
#include "utf8.h"

namespace getdata {

namespace {

// Either `value` is set or `refused` says why not; callers test `value`.
struct GoodsId {
    std::optional<json::Value> value;
    std::string refused;  // why, when there is no value
};

// The goodsId that an id typed by a user becomes: on platforms with text ids the text itself, on the others a
// JSON integer with exactly these digits, so that no id is rounded or cut whatever its length.
GoodsId goods_id_value(Platform p, const std::string& id) {
    GoodsId r;
    if (id.empty()) {
        r.refused = "商品编号为空";
    } else if (id.size() > mihuotong::config::goods_id_max_bytes) {
        r.refused = "商品编号超过 " + std::to_string(mihuotong::config::goods_id_max_bytes) +
                    " 字节，不是任何平台的编号";
    } else if (!utf8::valid(id)) {
        r.refused = "商品编号不是有效的 UTF-8 文本";
    } else if (platform_info(p).id_kind == IdKind::Text) {
        r.value = json::Value::string(id);
    } else if (id.find_first_not_of("0123456789") != std::string::npos) {
        r.refused = "该平台的商品编号是整数，只能由数字 0-9 组成";
    } else if (id.size() > 1 && id.front() == '0') {
        r.refused = "该平台的商品编号是整数，不能以 0 开头";
    } else {
        r.value = json::Value::number(id);
    }
    return r;
}

// Why a conversion answer that is JSON gives no link, or the link.
struct LinkOutcome {
    std::optional<std::string> link;
    std::optional<Failure> failure;
};

// Tries the whole path to the link first; only when that fails does it walk the answer from the
// outside in, to name the first level that is wrong.
LinkOutcome link_of(Platform p, const http::Response& r, const json::Value& answer) {
    const std::string key(platform_info(p).link_key);
    const auto refuse = [&](const std::string& problem) {
        return LinkOutcome{std::nullopt, reasons::unusable("转链", r, answer, problem)};
    };
    const Lookup link = get_value(answer, {"data", key});
    if (link.found()) {
        if (link.value->is_string())
            return LinkOutcome{link.value->text, {}};
        return refuse("里的链接 " + key + " 不是文字，而是" + std::string(reasons::kind_name(*link.value)));
    }
    if (!answer.is_object())
        return refuse("不是 JSON 对象，而是" + std::string(reasons::kind_name(answer)));
    // A null `data` is reported like a missing one: {"data":null} gives "no data", whereas
    // {"data":[]} gets the message about its kind. Both checks must precede the last message,
    // which presumes an object.
    const json::Value* data = answer.find("data");
    if (!data || data->is_null())
        return refuse("里没有 data");
    if (!data->is_object())
        return refuse("里的 data 不是对象，而是" + std::string(reasons::kind_name(*data)));
    return refuse("里没有链接：data 中没有 " + key);
}

// One id: its request, unless it is refused before, and what the answer gives.
Conversion convert_one(const Settings& s, Platform p, const std::string& id, const Exchange& exchange,
                       int& requests) {
    Conversion c{id, std::nullopt, std::nullopt};
    const GoodsId goods_id = goods_id_value(p, id);
    if (!goods_id.value) {
        c.failure = Failure{FailureKind::refused, goods_id.refused};
        return c;
    }
    ++requests;
    const http::Response r = exchange("/union/convert", convert_request(s, p, &*goods_id.value, s.sid));
    if (!r.ok()) {
        c.failure = reasons::request_failed("转链", r);
        return c;
    }
    const json::ParseResult parsed = json::parse(r.body);
    if (!parsed.value) {
        c.failure = reasons::not_json("转链", r, parsed);
        return c;
    }
    LinkOutcome outcome = link_of(p, r, *parsed.value);
    if (outcome.link)
        c.link = std::move(outcome.link);
    else
        c.failure = std::move(outcome.failure);
    return c;
}

// Only requests that found no service at all count towards giving up; an id refused before its request
// neither counts nor breaks the run.
void convert_all(const Settings& s, const std::function<std::optional<Goods>()>& next,
                 const Exchange& exchange, const std::function<bool(Conversion&&)>& done, int& requests) {
    constexpr int gone_after = mihuotong::config::service_gone_after_failures;
    int unreachable_in_row = 0;
    std::optional<Failure> not_sent;  // once the service is taken for gone: the reason of every id left
    for (std::optional<Goods> g = next(); g; g = next()) {
        Conversion c{g->id, std::nullopt, not_sent};
        if (!not_sent) {
            c = convert_one(s, g->platform, g->id, exchange, requests);
            const std::optional<FailureKind> kind = c.failure ? std::optional(c.failure->kind) : std::nullopt;
            if (kind == FailureKind::unreachable && ++unreachable_in_row == gone_after) {
                not_sent = Failure{FailureKind::not_sent,
                                   "没有发送：推广服务连续 " + std::to_string(gone_after) +
                                       " 次连不上，其余编号不再请求；最后一次" + c.failure->text};
            } else if (kind != FailureKind::unreachable && kind != FailureKind::refused) {
                unreachable_in_row = 0;  // any other request: no sign that the service is gone
            }
        }
        if (!done(std::move(c)))
            return;
    }
}

void convert_list(const Settings& s, const std::vector<Goods>& goods, const Exchange& exchange,
                  ConvertResult& result) {
    result.conversions.reserve(goods.size());
    std::size_t at = 0;
    convert_all(
        s, [&]() { return at < goods.size() ? std::optional<Goods>(goods[at++]) : std::nullopt; }, exchange,
        [&](Conversion&& c) {
            result.conversions.push_back(std::move(c));
            return true;
        },
        result.requests);
}

std::vector<Goods> goods_of(Platform p, const std::vector<std::string>& ids) {
    std::vector<Goods> goods;
    goods.reserve(ids.size());
    for (const std::string& id : ids)
        goods.push_back(Goods{p, id});
    return goods;
}

// A public call's run through the catch boundary: the conversions made before anything escaped it stay.
template <typename Run>
ConvertResult guarded_convert(Run&& run) noexcept {
    ConvertResult result;
    if (std::optional<Failure> why = failure_thrown_by([&] { run(result); }))
        result.failure = std::move(why);
    return result;
}

}  // namespace

ConvertResult convert_with(const Settings& s, Platform p, const std::vector<std::string>& ids,
                           const Exchange& exchange) noexcept {
    return guarded_convert(
        [&](ConvertResult& result) { convert_list(s, goods_of(p, ids), exchange, result); });
}

ConvertResult convert(const Settings& s, const std::vector<Goods>& goods) noexcept {
    return guarded_convert([&](ConvertResult& result) {
        with_session(s, [&](const Exchange& e) { convert_list(s, goods, e, result); });
    });
}

ConvertResult convert(const Settings& s, Platform p, const std::vector<std::string>& ids) noexcept {
    return guarded_convert([&](ConvertResult& result) {
        with_session(s, [&](const Exchange& e) { convert_list(s, goods_of(p, ids), e, result); });
    });
}

ConvertResult convert_each(const Settings& s, Platform p,
                           const std::function<std::optional<std::string>()>& next,
                           const std::function<bool(Conversion&&)>& done) noexcept {
    return guarded_convert([&](ConvertResult& result) {
        const auto goods = [&]() -> std::optional<Goods> {
            std::optional<std::string> id = next();
            return id ? std::optional<Goods>(Goods{p, std::move(*id)}) : std::nullopt;
        };
        with_session(s, [&](const Exchange& e) { convert_all(s, goods, e, done, result.requests); });
    });
}

}  // namespace getdata
