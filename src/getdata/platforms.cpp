#include <array>

#include "getdata.h"

namespace getdata {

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

}  // namespace getdata
