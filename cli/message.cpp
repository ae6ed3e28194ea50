// convert --text: the product links of a message replaced by purchase links, every other byte kept.
#include <algorithm>
#include <atomic>
#include <map>

#include "getdata/reasons.h"
#include "getdata/utf8.h"
#include "message_links.h"
#include "mihuotong/config.h"
#include "run_common.h"

namespace cli {

namespace {

using getdata::Platform;

// What became of one link of a message.
struct LinkOutcome {
    std::optional<getdata::Goods> goods;  // the product it names, once known
    std::string led_to;                   // a short link: the product link it led to
    std::optional<std::string> link;      // the purchase link that replaces it
    std::string failure;                  // else why it stays
};

// Addresses from outside, shown on one line and not without end.
constexpr std::size_t max_shown_address_chars = 200;

std::string kind_words(const links::Found& f) {
    switch (f.kind) {
        case links::Kind::product:
            return label_of(f.platform) + "商品链接";
        case links::Kind::short_link:
            return label_of(f.platform) + "短链接";
        case links::Kind::no_goods_id:
            return label_of(f.platform) + "链接";
        case links::Kind::password:
            return "淘口令";
        case links::Kind::userinfo:
            return "带用户名的链接";
    }
    return "链接";
}

// A short link as it is requested: with its own scheme, else https.
std::string short_link_address(std::string_view text) {
    return text.find("://") == std::string_view::npos ? "https://" + std::string(text) : std::string(text);
}

using Followed = std::map<std::string, getdata::Destination>;

bool is_product_page(const std::string& url) {
    return links::product_page(url).has_value();
}

// Each distinct short link of the message followed once, a few at a time, all within the one time limit: a
// link it left no time for, or cut short, has it for its reason.
Followed follow_short_links(std::string_view message, const std::vector<links::Found>& found,
                            const MessageCalls& calls) {
    std::vector<std::string> addresses;
    Followed followed;
    for (const links::Found& f : found) {
        if (f.kind != links::Kind::short_link)
            continue;
        const std::string address = short_link_address(message.substr(f.offset, f.size));
        if (followed.emplace(address, getdata::Destination{}).second)
            addresses.push_back(address);
    }
    const auto deadline = std::chrono::steady_clock::now() + calls.follow_time_limit;
    const long ms = static_cast<long>(calls.follow_time_limit.count());
    const std::string seconds =
        std::to_string(ms / 1000) + (ms % 1000 == 0 ? "" : "." + std::to_string(ms % 1000 / 100));
    const std::string limit_words = "所有短链接合计的时间限制（" + seconds + " 秒）已到，没有跟随完";
    std::vector<getdata::Destination> results(addresses.size());
    std::atomic<std::size_t> next{0};
    const std::size_t threads =
        std::min<std::size_t>(addresses.size(), mihuotong::config::short_links_at_once);
    on_threads(threads, [&] {
        for (std::size_t i = next++; i < addresses.size(); i = next++) {
            getdata::Destination& d = results[i];
            try {
                if (std::chrono::steady_clock::now() < deadline)
                    d = calls.follow(addresses[i], is_product_page, deadline);
            } catch (...) {  // nothing may leave a thread
                d.failure = getdata::Failure{getdata::FailureKind::internal_error, "内部错误"};
            }
            if (!d.url && std::chrono::steady_clock::now() >= deadline)
                d.failure = getdata::Failure{getdata::FailureKind::not_sent, limit_words};
        }
    });
    for (std::size_t i = 0; i < addresses.size(); ++i)
        followed[addresses[i]] = std::move(results[i]);
    return followed;
}

// The product that a link names, or why it names none; a short link's destination is in `followed`.
LinkOutcome product_named(const links::Found& f, std::string_view text, const Followed& followed) {
    LinkOutcome o;
    switch (f.kind) {
        case links::Kind::product:
            o.goods = getdata::Goods{f.platform, f.goods_id};
            break;
        case links::Kind::no_goods_id:
            o.failure = "链接里没有可识别的商品编号";
            break;
        case links::Kind::password:
            o.failure = "淘口令只有淘宝应用能读出是哪个商品，这里无法转换";
            break;
        case links::Kind::userinfo:
            o.failure = "“@”之前是用户名或密码，这个链接真正通向的是“" +
                        getdata::reasons::excerpt(f.host, max_shown_address_chars) + "”，不是" +
                        label_of(f.platform) + "的链接";
            break;
        case links::Kind::short_link: {
            const getdata::Destination& d = followed.at(short_link_address(text));
            const std::optional<links::Found> page = d.url ? links::product_page(*d.url) : std::nullopt;
            if (page) {
                o.led_to = *d.url;
                o.goods = getdata::Goods{page->platform, page->goods_id};
            } else {
                o.failure = d.failure ? d.failure->text : "没有跳转到商品链接";
            }
            break;
        }
    }
    return o;
}

// A purchase link goes into the message in place of the link, so it must read as one link there.
std::optional<std::string> unusable_link(const std::string& link) {
    if (link.empty())
        return "推广服务给出的链接是空的";
    const bool breaks_text = std::any_of(link.begin(), link.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
    if (breaks_text)
        return "推广服务给出的链接“" + getdata::reasons::excerpt(link, max_shown_address_chars) +
               "”含有空白或控制字符，放进消息会断开";
    return std::nullopt;
}

// Each product converted once, in the order of its first link; the outcomes get their links.
void convert_products(std::vector<LinkOutcome>& outcomes, const MessageCalls& calls) {
    using Key = std::pair<Platform, std::string>;
    std::map<Key, std::size_t> index;
    std::vector<getdata::Goods> goods;
    for (const LinkOutcome& o : outcomes) {
        if (o.goods && index.emplace(Key{o.goods->platform, o.goods->id}, goods.size()).second)
            goods.push_back(*o.goods);
    }
    if (goods.empty())
        return;
    const getdata::ConvertResult result = calls.convert(goods);
    for (LinkOutcome& o : outcomes) {
        if (!o.goods)
            continue;
        const std::size_t at = index[Key{o.goods->platform, o.goods->id}];
        // Products beyond the conversions were cut off by an internal error, which is their reason.
        const getdata::Conversion c = at < result.conversions.size()
                                          ? result.conversions[at]
                                          : getdata::Conversion{o.goods->id, std::nullopt, result.failure};
        const std::optional<std::string> unusable = c.link ? unusable_link(*c.link) : std::nullopt;
        if (c.link && !unusable)
            o.link = c.link;
        else
            o.failure = unusable ? *unusable : c.failure ? c.failure->text : "没有取得推广链接";
    }
}

// "链接 2（京东短链接）u.jd.com/x：跳转到 https://item.jd.com/1.html，京东商品编号 1 → NEW".
std::string report_line(std::size_t number, const links::Found& f, std::string_view text,
                        const LinkOutcome& o) {
    std::string line =
        "链接 " + std::to_string(number) + "（" + kind_words(f) + "）" + std::string(text) + "：";
    if (!o.led_to.empty()) {
        line += "跳转到 " + getdata::reasons::excerpt(o.led_to, max_shown_address_chars) + "，" +
                label_of(o.goods->platform);
    }
    // A goods id read from a redirect is any text its Location held.
    if (o.goods)
        line += "商品编号 " + getdata::utf8::escape_controls(o.goods->id) + (o.link ? " → " + *o.link : "，");
    if (!o.link)
        line += "没有转换，原样保留：" + o.failure;
    return line + "\n";
}

// The message with the converted links in place of the found ones, and the report of them all.
struct Rewritten {
    std::string text;
    std::string report;
    std::size_t converted = 0;
};

Rewritten rewritten(std::string_view message, const std::vector<links::Found>& found,
                    const std::vector<LinkOutcome>& outcomes) {
    Rewritten r;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const links::Found& f = found[i];
        const std::string_view original = message.substr(f.offset, f.size);
        r.text.append(message.substr(copied, f.offset - copied));
        r.text.append(outcomes[i].link ? std::string_view(*outcomes[i].link) : original);
        copied = f.offset + f.size;
        r.report += report_line(i + 1, f, original, outcomes[i]);
        r.converted += outcomes[i].link ? 1 : 0;
    }
    r.text.append(message.substr(copied));
    const std::string total = "共找到 " + std::to_string(found.size()) + " 个链接";
    if (r.converted == found.size())
        r.report += total + "，全部已转换\n";
    else
        r.report += total + "：" + std::to_string(r.converted) + " 个已转换，" +
                    std::to_string(found.size() - r.converted) + " 个没有转换（原样保留）\n";
    return r;
}

}  // namespace

int print_converted_message(std::string_view message, const MessageCalls& calls, const Streams& io) {
    const std::vector<links::Found> found = links::find(message);
    if (found.empty()) {
        print(io.err, "没有找到商品链接，消息原样输出\n");
        return write_out(std::string(message), io) ? exit_ok : exit_failed;
    }
    if (io.progress)
        print(io.err, "找到 " + std::to_string(found.size()) + " 个链接，正在转换……\n");
    std::vector<LinkOutcome> outcomes;
    outcomes.reserve(found.size());
    const Followed followed = follow_short_links(message, found, calls);
    for (const links::Found& f : found)
        outcomes.push_back(product_named(f, message.substr(f.offset, f.size), followed));
    convert_products(outcomes, calls);
    const Rewritten r = rewritten(message, found, outcomes);
    print(io.err, r.report);
    if (!write_out(r.text, io))
        return exit_failed;
    return r.converted == found.size() ? exit_ok : exit_failed;
}

}  // namespace cli
