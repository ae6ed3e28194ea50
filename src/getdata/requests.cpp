#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "calls.h"
#include "getdata.h"
#include "json.h"

namespace getdata {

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

}  // namespace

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

}  // namespace getdata
