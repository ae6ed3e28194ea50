// The five shopping platforms as every part of the system names them: to the affiliate service (source), to
// the user (label), and the member of a conversion answer that holds the purchase link. One table for the
// window's client, the command line and the service. No Qt, no other dependency.
#pragma once

#include <array>
#include <string_view>

namespace mihuotong::platforms {

// How a platform writes its goods ids: text on Taobao and Vipshop, integers (some beyond 64 bits) on the
// others.
enum class IdKind { Text, Integer };

struct Platform {
    std::string_view source;
    std::string_view label;
    std::string_view link_key;
    IdKind id_kind;
};

// The platforms in the table's order, for code that must tell one from another by name rather than by number.
enum class Id { Taobao, Jd, Pdd, Vip, Douyin };

// A platform's place in the table, which the service's catalogue also keeps in its files.
constexpr int index_of(Id id) {
    return static_cast<int>(id);
}

inline constexpr std::array<Platform, 5> all{{
    {"taobao", "淘宝", "short_click_url", IdKind::Text},
    {"jd", "京东", "url", IdKind::Integer},
    {"pdd", "拼多多", "url", IdKind::Integer},
    {"vip", "唯品会", "url", IdKind::Text},
    {"douyin", "抖音", "click_url", IdKind::Integer},
}};
static_assert(all.size() == index_of(Id::Douyin) + 1 && all[index_of(Id::Taobao)].source == "taobao" &&
                  all[index_of(Id::Jd)].source == "jd" && all[index_of(Id::Pdd)].source == "pdd" &&
                  all[index_of(Id::Vip)].source == "vip" && all[index_of(Id::Douyin)].source == "douyin",
              "Id follows the table's order");

// The platform of a source value; null for any other text.
constexpr const Platform* find(std::string_view source) {
    for (const Platform& p : all) {
        if (p.source == source) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace mihuotong::platforms
