#include "protocol.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>

#include "mihuotong/config.h"

namespace mihuotong::service {

namespace {

void write_item(JsonWriter& w, const Item& it, const std::string& thumb_url) {
    const Product& p = it.product;
    const PlatformStyle& style = platforms()[static_cast<std::size_t>(p.platform)];
    w.StartObject();
    w.Key("goodsId");
    if (p.goods_id_is_int) {
        write_number(w, p.goods_id);
    } else {
        write_string(w, p.goods_id);
    }
    w.Key("goodsName");
    write_string(w, p.name);
    if (p.shop) {
        w.Key("shopName");
        write_string(w, *p.shop);
    }
    for (const auto& [key, cents] :
         {std::pair{"marketPrice", p.market_cents}, std::pair{"price", p.price_cents}}) {
        w.Key(key);
        const std::string text = price_text(cents, style.prices_as_text);
        if (style.prices_as_text) {
            write_string(w, text);
        } else {
            write_number(w, text);
        }
    }
    if (p.sales_tip) {
        w.Key("sales_tip");
        if (p.sales_tip_is_int) {
            write_number(w, *p.sales_tip);
        } else {
            write_string(w, *p.sales_tip);
        }
    }
    w.Key("goodsThumbUrl");
    write_string(w, thumb_url);
    w.EndObject();
}

std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Answer html_page(int status, const std::string& title, const std::string& body_html) {
    Answer a;
    a.status = status;
    a.content_type = "text/html; charset=utf-8";
    a.body = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
             html_escape(title) + "</title></head>\n<body>" + body_html + "</body></html>\n";
    return a;
}

std::string text_of(const JsonScalar& v) {
    return v.kind == JsonScalar::Kind::string || v.kind == JsonScalar::Kind::number ? v.text : std::string();
}

}  // namespace

void write_string(JsonWriter& w, const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Goods ids beyond 2^63 and prices such as 59.9 stay as the platform gave them, without a detour through
// double.
void write_number(JsonWriter& w, const std::string& digits) {
    w.RawValue(digits.data(), digits.size(), rapidjson::kNumberType);
}

Answer success_answer(const std::function<void(JsonWriter&)>& write_data) {
    rapidjson::StringBuffer buf;
    JsonWriter w(buf);
    w.StartObject();
    w.Key("code");
    w.Int(code_ok);
    w.Key("msg");
    w.String("success");
    w.Key("data");
    write_data(w);
    w.EndObject();
    Answer a;
    a.body.assign(buf.GetString(), buf.GetSize());
    return a;
}

Answer link_answer(const PlatformStyle& platform, const std::string& link) {
    return success_answer([&](JsonWriter& w) {
        w.StartObject();
        w.Key(platform.link_key);
        write_string(w, link);
        w.EndObject();
    });
}

Answer error_answer(int code, const std::string& msg, int status) {
    rapidjson::StringBuffer buf;
    JsonWriter w(buf);
    w.StartObject();
    w.Key("code");
    w.Int(code);
    w.Key("msg");
    write_string(w, msg);
    w.EndObject();
    Answer a;
    a.status = status;
    a.body.assign(buf.GetString(), buf.GetSize());
    return a;
}

std::string url_encode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string url_decode(std::string_view s, bool plus_is_space) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += plus_is_space && s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

Protocol::Protocol(Catalogue& catalogue, std::set<std::string> publishers, std::string base_url,
                   std::function<void(const std::string&)> log)
    : catalogue_(catalogue),
      publishers_(std::move(publishers)),
      base_url_(std::move(base_url)),
      log_(std::move(log)) {}

std::string Protocol::purchase_link(const PlatformStyle& platform, const std::string& goods_id,
                                    const std::string& pub_id) const {
    return base_url_ + "/go/" + platform.source + "/" + url_encode(goods_id) + "?pub=" + url_encode(pub_id);
}

std::string Protocol::thumbnail_url(const Item& item) const {
    return base_url_ + "/img/" + std::to_string(item.image_id) + "." + image_extension(item.image_format);
}

bool Protocol::read(const std::string& body, CallKind kind, ProtocolCall& out, Answer& error) const {
    out.kind = kind;
    std::string why;
    RequestMembers members;
    if (!parse_request(body, config::json_max_depth, members, why)) {
        error = error_answer(code_bad_request, why, 400);
        return false;
    }
    auto member = [&](const char* name) -> const JsonScalar* {
        auto it = members.find(name);
        return it == members.end() ? nullptr : &it->second;
    };
    const JsonScalar* pub = member("pub_id");
    out.pub_id = pub != nullptr ? text_of(*pub) : std::string();
    if (!knows_publisher(out.pub_id)) {
        error = error_answer(code_unknown_publisher, "未知的推广者 pub_id：" + out.pub_id);
        return false;
    }
    const JsonScalar* source = member("source");
    out.platform =
        source != nullptr && source->kind == JsonScalar::Kind::string ? find_platform(source->text) : nullptr;
    if (out.platform == nullptr) {
        error = error_answer(code_unknown_source, "不支持的平台 source");
        return false;
    }
    out.platform_index = platform_index(*out.platform);
    for (auto [name, target] : {std::pair{"page", &out.page}, std::pair{"pageSize", &out.page_size}}) {
        const JsonScalar* v = member(name);
        if (v == nullptr || v->kind == JsonScalar::Kind::null) {
            continue;
        }
        const auto n = member_integer(*v);
        if (!n || *n < 1) {
            error = error_answer(code_bad_request, std::string(name) + " 必须是正整数");
            return false;
        }
        *target = static_cast<int>(*n);
    }
    out.page_size = std::min(out.page_size, config::refservice_max_page_size);
    if (kind == CallKind::search) {
        const JsonScalar* kw = member("keyword");
        if (kw == nullptr || kw->kind != JsonScalar::Kind::string) {
            error = error_answer(code_bad_request, "缺少关键词 keyword");
            return false;
        }
        out.keyword = kw->text;
    }
    if (kind == CallKind::convert) {
        const JsonScalar* id = member("goodsId");
        if (id == nullptr || (id->kind != JsonScalar::Kind::string && id->kind != JsonScalar::Kind::number)) {
            error = error_answer(code_bad_request, "缺少商品编号 goodsId");
            return false;
        }
        out.goods_id = id->text;
        out.goods_id_is_number = id->kind == JsonScalar::Kind::number;
    }
    return true;
}

Answer Protocol::items_answer(const std::vector<Item>& items) {
    return success_answer([&](JsonWriter& w) {
        w.StartArray();
        for (const auto& it : items) {
            write_item(w, it, thumbnail_url(it));
        }
        w.EndArray();
    });
}

Answer Protocol::answer(const ProtocolCall& c) {
    if (c.kind == CallKind::convert) {
        return convert(c);
    }
    std::vector<Item> items;
    std::string why;
    const bool found = c.kind == CallKind::search
                           ? catalogue_.search(c.platform_index, c.keyword, c.page, c.page_size, items, why)
                           : catalogue_.featured(c.platform_index, c.page, c.page_size, items, why);
    if (!found) {
        return error_answer(code_internal, "服务器内部错误：" + why, 500);
    }
    return items_answer(items);
}

Answer Protocol::convert(const ProtocolCall& c) {
    if (!catalogue_.find(c.platform_index, c.goods_id)) {
        return error_answer(code_goods_not_found, "商品不存在：" + c.goods_id);
    }
    return link_answer(*c.platform, purchase_link(*c.platform, c.goods_id, c.pub_id));
}

Answer Protocol::product_page(const std::string& source, const std::string& goods_id,
                              const std::string& pub_id, bool visit) {
    const PlatformStyle* platform = find_platform(source);
    if (platform == nullptr || !knows_publisher(pub_id)) {
        return html_page(404, "推广链接无效", "<h1>推广链接无效</h1><p>该链接不属于任何已知的推广者。</p>");
    }
    const int index = platform_index(*platform);
    const auto item = catalogue_.find(index, goods_id);
    if (!item) {
        return html_page(404, "商品不存在", "<h1>商品不存在</h1><p>该商品已下架或不存在。</p>");
    }
    if (visit) {
        std::string why;
        if (catalogue_.record_click(index, goods_id, pub_id, why)) {
            ++clicks_;
        } else if (log_) {
            log_("无法记录点击（" + std::string(platform->label) + "，商品 " + goods_id + "，推广者 " +
                 pub_id + "）：" + why);
        }
    }
    const Product& p = item->product;
    std::string html = "<h1>" + html_escape(p.name) + "</h1>\n<p><img src=\"" +
                       html_escape(thumbnail_url(*item)) +
                       "\" alt=\"商品图片\" width=\"240\"></p>\n<p>平台：" + platform->label + "</p>\n";
    if (p.shop) {
        html += "<p>店铺：" + html_escape(*p.shop) + "</p>\n";
    }
    html += "<p>券后价：¥" + price_text(p.price_cents, true) + "　原价：¥" +
            price_text(p.market_cents, true) + "</p>\n";
    return html_page(200, p.name, html);
}

Answer Protocol::image(std::int64_t id, const std::string& extension) {
    ImageFormat wanted;
    const auto im = image_format_from_extension(extension, wanted) ? catalogue_.image(id) : std::nullopt;
    if (!im || im->format != wanted) {
        Answer a = html_page(404, "图片不存在", "<h1>图片不存在</h1>");
        return a;
    }
    Answer a;
    a.content_type = image_mime_type(im->format);
    a.body = im->bytes;
    return a;
}

}  // namespace mihuotong::service
