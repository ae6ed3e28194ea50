#include "page.h"

#include <utility>

#include "calls.h"
#include "fields.h"
#include "json.h"
#include "reasons.h"

namespace getdata {

namespace {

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

}  // namespace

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

}  // namespace getdata
