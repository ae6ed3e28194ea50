#include "getdata.h"

#include <mihuotong/config.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <utility>

#include "calls.h"
#include "fields.h"
#include "json.h"
#include "reasons.h"

namespace getdata {

// ---------------------------------------------------------------------------------------------------------
// Settings

Settings build_settings() {
    return Settings{mihuotong::config::service_url, mihuotong::config::pub_id, mihuotong::config::sid};
}

namespace {
Settings& default_storage() {
    // Never destroyed: a worker may still read it while the process ends (the window ends with its searches
    // still running).
    static Settings* s = new Settings(build_settings());
    return *s;
}
}  // namespace

const Settings& default_settings() {
    return default_storage();
}
void set_default_settings(Settings s) {
    default_storage() = std::move(s);
}

http::Limits service_limits() {
    http::Limits l;
    l.connect_timeout_ms = mihuotong::config::service_connect_timeout_ms;
    l.total_timeout_ms = mihuotong::config::service_request_timeout_ms;
    l.max_body_bytes = mihuotong::config::service_max_body_bytes;
    l.max_redirects = 0;
    return l;
}

// ---------------------------------------------------------------------------------------------------------
// Platforms

namespace {
// The shared table, in the order of the Platform enumeration.
constexpr std::array<PlatformInfo, 5> make_platforms() {
    std::array<PlatformInfo, 5> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto& p = mihuotong::platforms::all[i];
        t[i] = {static_cast<Platform>(i), p.source, p.label, p.link_key, p.id_kind};
    }
    return t;
}
constexpr std::array<PlatformInfo, 5> platforms = make_platforms();
static_assert(platforms[static_cast<std::size_t>(Platform::Douyin)].source == "douyin");
}  // namespace

const PlatformInfo& platform_info(Platform p) {
    for (const PlatformInfo& info : platforms)
        if (info.platform == p)
            return info;
    return platforms[0];
}

std::optional<Platform> platform_from_source(std::string_view source) {
    for (const PlatformInfo& info : platforms)
        if (info.source == source)
            return info.platform;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Requests

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void put(Writer& w, std::string_view key, std::string_view text) {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void put(Writer& w, std::string_view key, long long n) {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    w.Int64(n);
}

std::string text_of(const rapidjson::StringBuffer& b) {
    return std::string(b.GetString(), b.GetSize());
}

// The site id as a JSON number: its digits without leading zeros, exact at any length.
void put_number_digits(Writer& w, std::string_view key, std::string_view digits) {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!all_digits) {
        // Not a number at all (a wrong setting): sent as it is rather than invented.
        w.String(digits.data(), static_cast<rapidjson::SizeType>(digits.size()));
        return;
    }
    const std::size_t first = digits.find_first_not_of('0');
    const std::string_view n = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    w.RawValue(n.data(), n.size(), rapidjson::kNumberType);
}

std::string search_request(const Settings& s, Platform p, long long page, long long page_size,
                           const std::string& keyword) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartObject();
    put(w, "pub_id", s.pub_id);
    put(w, "sid", s.sid);
    put(w, "is_blockword", 2);
    put(w, "keyword", keyword);
    put(w, "source", platform_info(p).source);
    put(w, "page", page);
    put(w, "pageSize", page_size);
    w.EndObject();
    return text_of(b);
}

std::string featured_request(const Settings& s, Platform p, long long page) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartObject();
    put(w, "pub_id", s.pub_id);
    put(w, "type", 1);
    put(w, "source", platform_info(p).source);
    put(w, "page", page);
    put(w, "pageSize", 20);
    w.EndObject();
    return text_of(b);
}

}  // namespace

std::string convert_request(const Settings& s, Platform p, const json::Value* goods_id,
                            std::string_view sid_number) {
    std::string id = goods_id ? json::write(*goods_id) : std::string("null");
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartObject();
    put(w, "pub_id", s.pub_id);
    put(w, "source", platform_info(p).source);
    w.Key("goodsId");
    w.RawValue(id.data(), id.size(), rapidjson::kObjectType);
    put_number_digits(w, "sid", sid_number);
    w.EndObject();
    return text_of(b);
}

std::string url_of(const Settings& s, std::string_view path) {
    std::string url = s.base_url;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += path;
    return url;
}

// ---------------------------------------------------------------------------------------------------------
// The nested lookup

namespace {

template <typename Keys>
Lookup lookup(const json::Value& v, const Keys& keys) {
    static const json::Value empty_object(json::Kind::Object);
    Lookup r;
    const json::Value* current = &v;
    std::size_t left = keys.size();
    for (const auto& key : keys) {
        if (!current->is_object())
            return r;  // Failed
        const json::Value* member = current->find(key);
        if (--left == 0) {
            if (!member || member->is_null()) {
                r.state = Lookup::State::Absent;
            } else {
                r.state = Lookup::State::Found;
                r.value = member;
            }
            return r;
        }
        current = member ? member : &empty_object;
    }
    return r;  // no keys: Failed
}

}  // namespace

Lookup get_value(const json::Value& v, std::initializer_list<std::string_view> keys) {
    return lookup(v, keys);
}

Lookup get_value(const json::Value& v, const std::vector<std::string>& keys) {
    return lookup(v, keys);
}

// ---------------------------------------------------------------------------------------------------------
// One call

namespace {

using PriceRule = Field (*)(const json::Value*);

struct Plan {
    Platform platform;
    std::string_view path;   // of the first request
    std::string_view what;   // the first request in reasons: "搜索", "精选列表"
    std::string body;        // of the first request
    std::string sid_number;  // in the link conversions
    PriceRule market_price;
    PriceRule price;
};

// The row of an item, its purchase link still absent: the goods id goes to the link conversion from the item
// itself, and only the link comes into the row.
ProductRow build_row(const Plan& plan, const json::Value& item) {
    ProductRow row(column_count);
    row[col_platform] = Field::text(std::string(platform_info(plan.platform).label));
    row[col_shop_name] = field_as_received(item.find("shopName"));
    row[col_goods_name] = field_as_received(item.find("goodsName"));
    row[col_market_price] = plan.market_price(item.find("marketPrice"));
    row[col_price] = plan.price(item.find("price"));
    row[col_sales_tip] = Field::text(sales_tip_text(item.find("sales_tip")));
    row[col_thumbnail] = field_as_received(item.find("goodsThumbUrl"));
    return row;
}

// The `data` array of the first answer, or why there is none. An empty object counts as an empty array.
struct Items {
    const json::Value* array = nullptr;  // null: no items
    std::optional<Failure> failure;
};

Items items_of(const Plan& plan, const http::Response& response, const json::Value& answer) {
    Items r;
    const Lookup data = get_value(answer, {"data"});
    if (data.failed()) {
        r.failure = reasons::unusable(plan.what, response, answer,
                                      "不是 JSON 对象，而是" + std::string(reasons::kind_name(answer)));
    } else if (!data.found()) {
        r.failure = reasons::unusable(plan.what, response, answer, "里没有 data（商品列表）");
    } else if (data.value->is_array()) {
        r.array = data.value;
    } else if (!(data.value->is_object() && data.value->members.empty())) {
        r.failure =
            reasons::unusable(plan.what, response, answer,
                              "里的 data 不是商品列表，而是" + std::string(reasons::kind_name(*data.value)));
    }
    return r;
}

// The guarded step on a parsed conversion answer: false drops the item.
bool put_link(const Plan& plan, const json::Value& answer, ProductRow& row) {
    const Lookup link = get_value(answer, {"data", platform_info(plan.platform).link_key});
    if (link.failed())
        return false;
    if (link.found())
        row[col_purchase_link] = field_as_received(link.value);
    return true;
}

// Why the guarded step dropped an item whose conversion answer is JSON: the answer, or its data, is no
// object.
std::string link_lookup_problem(const json::Value& answer) {
    const json::Value* data = answer.is_object() ? answer.find("data") : nullptr;
    if (!data)
        return "不是 JSON 对象，而是" + std::string(reasons::kind_name(answer));
    return "里的 data 不是对象，而是" + std::string(reasons::kind_name(*data));
}

// A page whose conversions stopped because the service went away: how much of the page came, and why.
Failure page_cut_short(std::size_t items, std::size_t kept, std::size_t failed_item, const Failure& why) {
    std::string text = "转链中断，";
    if (kept == 0 && items == 1)
        text += "本页唯一的商品没有取得";
    else if (kept == 0)
        text += "本页的 " + std::to_string(items) + " 个商品都没有取得";
    else
        text += "本页 " + std::to_string(items) + " 个商品只取得了 " + std::to_string(kept) + " 个";
    return {FailureKind::page_cut_short,
            text + "：第 " + std::to_string(failed_item) + " 个商品的" + why.text};
}

// A page whose every item was dropped: the platform found products and gives none, which is a failure of
// the platform, not an empty result. The first item's reason stands for all.
Failure page_all_dropped(std::size_t items, const std::string& first_why) {
    if (items == 1)
        return {FailureKind::page_all_dropped, "本页唯一的商品转链失败：" + first_why};
    return {FailureKind::page_all_dropped,
            "本页的 " + std::to_string(items) + " 个商品转链全部失败，第一个的原因：" + first_why};
}

CallResult run(const Settings& s, const Plan& plan, const Exchange& exchange) {
    CallResult result;
    ++result.requests;
    const http::Response first = exchange(plan.path, plan.body);
    if (!first.ok()) {
        result.failure = reasons::request_failed(plan.what, first);
        return result;
    }
    const json::ParseResult parsed = json::parse(first.body);
    if (!parsed.value) {
        result.failure = reasons::not_json(plan.what, first, parsed);
        return result;
    }
    const Items items = items_of(plan, first, *parsed.value);
    if (items.failure)
        result.failure = items.failure;
    if (!items.array)
        return result;

    std::size_t position = 0;
    std::string first_dropped;  // why the first dropped item was dropped, while no item gave a row
    const auto dropped = [&](auto&& why) {
        if (result.rows.empty() && first_dropped.empty())
            first_dropped = why();
    };
    for (const json::Value& item : items.array->items) {
        ++position;
        if (!item.is_object()) {
            // nothing to build a row from
            dropped([&] { return "商品数据不是 JSON 对象，而是" + std::string(reasons::kind_name(item)); });
            continue;
        }
        ProductRow row = build_row(plan, item);
        ++result.requests;
        const http::Response answer = exchange(
            "/union/convert", convert_request(s, plan.platform, item.find("goodsId"), plan.sid_number));
        if (answer.failure && http::transport_failure(*answer.failure)) {
            // The service is gone: waiting for the remaining items' time limits would hold the search.
            result.failure = page_cut_short(items.array->items.size(), result.rows.size(), position,
                                            reasons::request_failed("转链", answer));
            return result;
        }
        if (!answer.ok()) {
            dropped([&] { return reasons::request_failed("转链", answer).text; });
            continue;
        }
        const json::ParseResult link_answer = json::parse(answer.body);
        if (!link_answer.value) {
            dropped([&] { return reasons::not_json("转链", answer, link_answer).text; });
        } else if (!put_link(plan, *link_answer.value, row)) {
            dropped([&] {
                return reasons::unusable("转链", answer, *link_answer.value,
                                         link_lookup_problem(*link_answer.value))
                    .text;
            });
        } else {
            result.rows.push_back(std::move(row));
        }
    }
    if (result.rows.empty() && !first_dropped.empty())
        result.failure = page_all_dropped(items.array->items.size(), first_dropped);
    return result;
}

PriceRule featured_rule(Platform p, bool market) {
    switch (p) {
        case Platform::Pdd:
            return &field_as_received;
        case Platform::Taobao:
            return market ? &field_to_double : &field_as_received;
        default:
            return &field_to_double;
    }
}

CallResult search_call(const Settings& s, Platform p, long long page, long long page_size,
                       const std::string& keyword, const Exchange& exchange) {
    const Plan plan{p,     "/union/search",  "搜索",          search_request(s, p, page, page_size, keyword),
                    s.sid, &field_to_double, &field_to_double};
    return run(s, plan, exchange);
}

CallResult featured_call(const Settings& s, Platform p, long long page, const Exchange& exchange) {
    if (p == Platform::Douyin) {
        CallResult r;
        r.failure = Failure{FailureKind::refused, "该平台没有精选列表"};
        return r;
    }
    const Plan plan{p,
                    "/union/jingxuan",
                    "精选列表",
                    featured_request(s, p, page),
                    "123456",
                    featured_rule(p, true),
                    featured_rule(p, false)};
    return run(s, plan, exchange);
}

// A public call: its work through the catch boundary, a failure in place of anything thrown.
template <typename Work>
CallResult guarded_call(Work&& work) noexcept {
    CallResult result;
    if (std::optional<Failure> why = failure_thrown_by([&] { result = work(); }))
        result.failure = std::move(why);
    return result;
}

}  // namespace

CallResult search_with(const Settings& s, Platform p, long long page, long long page_size,
                       const std::string& keyword, const Exchange& exchange) noexcept {
    return guarded_call([&] { return search_call(s, p, page, page_size, keyword, exchange); });
}

CallResult featured_with(const Settings& s, Platform p, long long page, const Exchange& exchange) noexcept {
    return guarded_call([&] { return featured_call(s, p, page, exchange); });
}

CallResult search(const Settings& s, Platform p, long long page, long long page_size,
                  const std::string& keyword) noexcept {
    return guarded_call([&] {
        return with_session(
            s, [&](const Exchange& e) { return search_call(s, p, page, page_size, keyword, e); });
    });
}

CallResult featured(const Settings& s, Platform p, long long page) noexcept {
    return guarded_call(
        [&] { return with_session(s, [&](const Exchange& e) { return featured_call(s, p, page, e); }); });
}

}  // namespace getdata

// ---------------------------------------------------------------------------------------------------------
// The operations as the window calls them: the rows alone, whatever went wrong.

namespace {

getdata::ProductList search_rows(getdata::Platform p, long long page, long long page_size,
                                 const std::string& kw) {
    return getdata::search(getdata::default_settings(), p, page, page_size, kw).rows;
}

getdata::ProductList featured_rows(getdata::Platform p, long long page) {
    return getdata::featured(getdata::default_settings(), p, page).rows;
}

}  // namespace
getdata::ProductList getsearchdata_tb(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Taobao, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_jd(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Jd, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_pdd(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Pdd, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_vip(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Vip, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_douyin(long long pagecount, long long pagenum,
                                          const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Douyin, pagecount, pagenum, searchword_tb);
}

getdata::ProductList get_data_jp_jd(long long pagecount) {
    return featured_rows(getdata::Platform::Jd, pagecount);
}
getdata::ProductList get_data_jp_taobao(long long pagecount) {
    return featured_rows(getdata::Platform::Taobao, pagecount);
}
getdata::ProductList get_data_jp_pdd(long long pagecount) {
    return featured_rows(getdata::Platform::Pdd, pagecount);
}
getdata::ProductList get_data_jp_vip(long long pagecount) {
    return featured_rows(getdata::Platform::Vip, pagecount);
}
