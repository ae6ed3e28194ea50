#include "api.h"

namespace mihuotong::service::union_api {

// Each platform's file defines its entry.
Platform taobao_platform();
Platform pdd_platform();
Platform jd_platform();
Platform vip_platform();
Platform douyin_platform();

const std::vector<Platform>& platforms() {
    static const std::vector<Platform> all = {taobao_platform(), pdd_platform(), jd_platform(),
                                              vip_platform(), douyin_platform()};
    return all;
}

const Platform* find_platform(const std::string& source) {
    for (const Platform& p : platforms()) {
        if (source == p.source) {
            return &p;
        }
    }
    return nullptr;
}

std::vector<std::string> goods_ids(const std::vector<const Row*>& rows) {
    std::vector<std::string> ids;
    for (const Row* r : rows) {
        ids.push_back(r->goods_id);
    }
    return ids;
}

std::string key_value(const Keys& keys, const std::string& name, const std::string& fallback) {
    const auto it = keys.find(name);
    return it == keys.end() ? fallback : it->second;
}

// Platforms whose search answer carries the links, or that need no token, never get these calls.
Call Api::links_call(const std::vector<const Row*>&, const Page&, const Context&) const {
    return {};
}

bool Api::parse_links(const std::string&, const std::vector<const Row*>&,
                      std::vector<std::optional<std::string>>&, Error& error) const {
    error = {ErrorKind::malformed, "", "no link call"};
    return false;
}

Call Api::token_call(const std::optional<std::string>&, const Context&) const {
    return {};
}

bool Api::parse_token(const std::string&, std::int64_t, Token&, Error& error) const {
    error = {ErrorKind::malformed, "", "no token call"};
    return false;
}

}  // namespace mihuotong::service::union_api
