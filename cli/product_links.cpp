// What a single address names: the platforms' hosts and the forms of their product and short links.
#include <algorithm>

#include "link_chars.h"
#include "message_links.h"
#include "option_text.h"

namespace cli::links {

namespace {

using getdata::Platform;

// How a host names its products.
enum class Form {
    jd_item,      // /ID.html
    jd_mobile,    // /product/ID.html, /ware/view.action?wareId=ID
    tmall_item,   // /item.htm?id=ID
    taobao_h5,    // /awp/core/detail.htm?id=ID
    pdd_goods,    // /goods.html?goods_id=ID, also goods1.html and goods2.html
    vip_detail,   // /detail-BRAND-ID.html
    vip_product,  // /product-BRAND-ID.html
    douyin,       // any path, ?id=ID
    short_any,    // a short link: any path
    short_h,      // a short link: /h.…
};

struct Host {
    std::string_view name;
    Platform platform;
    Form form;
};

constexpr Host hosts[] = {
    {"item.jd.com", Platform::Jd, Form::jd_item},
    {"item.m.jd.com", Platform::Jd, Form::jd_mobile},
    {"item.taobao.com", Platform::Taobao, Form::tmall_item},
    {"detail.tmall.com", Platform::Taobao, Form::tmall_item},
    {"detail.m.tmall.com", Platform::Taobao, Form::tmall_item},
    {"h5.m.taobao.com", Platform::Taobao, Form::taobao_h5},
    {"mobile.yangkeduo.com", Platform::Pdd, Form::pdd_goods},
    {"yangkeduo.com", Platform::Pdd, Form::pdd_goods},
    {"detail.vip.com", Platform::Vip, Form::vip_detail},
    {"m.vip.com", Platform::Vip, Form::vip_product},
    {"haohuo.jinritemai.com", Platform::Douyin, Form::douyin},
    {"u.jd.com", Platform::Jd, Form::short_any},
    {"3.cn", Platform::Jd, Form::short_any},
    {"m.tb.cn", Platform::Taobao, Form::short_h},
    {"e.tb.cn", Platform::Taobao, Form::short_h},
    {"s.click.taobao.com", Platform::Taobao, Form::short_any},
    {"p.pinduoduo.com", Platform::Pdd, Form::short_any},
    {"v.douyin.com", Platform::Douyin, Form::short_any},
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The parts of an address that say which product it names.
struct Address {
    std::string_view scheme;                   // without "://"; empty when there is none
    std::optional<std::string_view> userinfo;  // before the last "@" of the authority, when there is one
    std::string_view host;
    std::string_view path;   // from its "/"; empty when there is none
    std::string_view query;  // after "?", without the fragment
};

// [scheme://][userinfo@]host[:port][/path][?query][#fragment]
Address split(std::string_view link) {
    Address a;
    const std::size_t separator = link.find("://");
    if (separator != std::string_view::npos && separator > 0 &&
        std::all_of(link.begin(), link.begin() + separator, is_alpha)) {
        a.scheme = link.substr(0, separator);
        link.remove_prefix(separator + 3);
    }
    const std::string_view authority = link.substr(0, link.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        a.userinfo = authority.substr(0, at);
        link.remove_prefix(at + 1);
    }
    const std::size_t host_end = std::min(link.find_first_of(":/?#"), link.size());
    a.host = link.substr(0, host_end);
    std::string_view rest = link.substr(host_end);
    if (!rest.empty() && rest.front() == ':')
        rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
    rest = rest.substr(0, rest.find('#'));
    const std::size_t question = rest.find('?');
    a.path = rest.substr(0, question);
    if (question != std::string_view::npos)
        a.query = rest.substr(question + 1);
    return a;
}

// The value of the query parameter called exactly `name`: the first one, when there is one.
std::optional<std::string_view> parameter(std::string_view query, std::string_view name) {
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t equals = item.find('=');
        if (equals != std::string_view::npos && item.substr(0, equals) == name)
            return item.substr(equals + 1);
        if (amp == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// The text between `prefix` and `suffix` when they make the whole path and it holds no "/".
std::optional<std::string_view> between(std::string_view path, std::string_view prefix,
                                        std::string_view suffix) {
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view middle = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (middle.find('/') != std::string_view::npos)
        return std::nullopt;
    return middle;
}

// Vipshop's PREFIX-BRAND-ID.html: the second number.
std::optional<std::string_view> vip_id(std::string_view path, std::string_view prefix) {
    const std::optional<std::string_view> numbers = between(path, prefix, ".html");
    if (!numbers)
        return std::nullopt;
    const std::size_t dash = numbers->find('-');
    if (dash == std::string_view::npos || !all_digits(numbers->substr(0, dash)) ||
        !all_digits(numbers->substr(dash + 1)))
        return std::nullopt;
    return numbers->substr(dash + 1);
}

std::optional<std::string_view> goods_id(Form form, const Address& a) {
    switch (form) {
        case Form::jd_item:
            return between(a.path, "/", ".html");
        case Form::jd_mobile:
            if (a.path == "/ware/view.action")
                return parameter(a.query, "wareId");
            return between(a.path, "/product/", ".html");
        case Form::tmall_item:
            return a.path == "/item.htm" ? parameter(a.query, "id") : std::nullopt;
        case Form::taobao_h5:
            return a.path == "/awp/core/detail.htm" ? parameter(a.query, "id") : std::nullopt;
        case Form::pdd_goods:
            for (std::string_view page : {"/goods.html", "/goods1.html", "/goods2.html"})
                if (a.path == page)
                    return parameter(a.query, "goods_id");
            return std::nullopt;
        case Form::vip_detail:
            return vip_id(a.path, "/detail-");
        case Form::vip_product:
            return vip_id(a.path, "/product-");
        case Form::douyin:
            return parameter(a.query, "id");
        case Form::short_any:
        case Form::short_h:
            break;
    }
    return std::nullopt;
}

bool is_short_link(Form form, const Address& a) {
    if (form == Form::short_any)
        return a.path.size() > 1;
    return form == Form::short_h && a.path.size() > 3 && a.path.substr(0, 3) == "/h.";
}

// The platforms' host of that name (with or without the root's final dot), if it is one.
const Host* known_host(std::string_view host) {
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);  // the root of the name, which names the same host
    const Host* known = std::find_if(std::begin(hosts), std::end(hosts),
                                     [&](const Host& h) { return same_ignoring_case(h.name, host); });
    return known == std::end(hosts) ? nullptr : known;
}

}  // namespace

std::optional<Found> identify(std::string_view link) {
    const Address a = split(link);
    if (!a.scheme.empty() && !same_ignoring_case(a.scheme, "http") && !same_ignoring_case(a.scheme, "https"))
        return std::nullopt;
    const Host* known = known_host(a.host);
    Found f;
    f.size = link.size();
    if (a.userinfo) {
        // What makes it look like a platform's link may stand before the "@" ("item.jd.com:80@evil.example").
        const Host* named = known ? known : known_host(a.userinfo->substr(0, a.userinfo->find(':')));
        if (named == nullptr)
            return std::nullopt;
        f.platform = named->platform;
        f.kind = Kind::userinfo;
        f.host = std::string(a.host);
        return f;
    }
    if (known == nullptr)
        return std::nullopt;
    f.platform = known->platform;
    f.kind = Kind::no_goods_id;
    if (known->form == Form::short_any || known->form == Form::short_h) {
        if (is_short_link(known->form, a))
            f.kind = Kind::short_link;
        return f;
    }
    if (const std::optional<std::string_view> id = goods_id(known->form, a); id && !id->empty()) {
        f.kind = Kind::product;
        f.goods_id = std::string(*id);
    }
    return f;
}

std::optional<Found> product_page(std::string_view address) {
    std::optional<Found> f = identify(address);
    if (f && f->kind != Kind::product)
        f.reset();
    return f;
}

}  // namespace cli::links
