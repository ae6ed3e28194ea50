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
    return platforms[static_cast<std::size_t>(mihuotong::platforms::index_of(p))];
}

std::optional<Platform> platform_from_source(std::string_view source) {
    const mihuotong::platforms::Platform* p = mihuotong::platforms::find(source);
    if (!p)
        return std::nullopt;
    return static_cast<Platform>(p - mihuotong::platforms::all.data());
}

}  // namespace getdata
