/*
 * Finds the poster module relative to the running executable, loads it with dlopen and takes
 * ownership of the object its exported function returns. A failure to locate, load or resolve
 * comes back as a null maker with a reason. A separate helper builds the PNG file names.
 */
#include "posters.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

namespace cli {

LoadedPosterMaker load_poster_maker() {
    std::error_code error;
    // The link names the running binary itself, so the lookup doesn't depend on the working
    // directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {nullptr, "找不到本程序的位置，无法加载海报模块：" + error.message()};
    }
    const std::string module = (program.parent_path() / MIHUOTONG_POSTER_MODULE).lexically_normal().string();
    // Never unloaded: the maker's code and Qt's state live as long as the process.
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return {nullptr, "无法加载海报模块“" + module + "”：" + dlerror()};
    }
    const auto make = reinterpret_cast<MakePosterMaker>(dlsym(library, poster_maker_symbol));
    if (make == nullptr) {
        return {nullptr, "海报模块“" + module + "”不完整：" + dlerror()};
    }
    return {std::unique_ptr<PosterMaker>(make()), {}};
}

std::string poster_file_name(std::size_t position, getdata::Platform platform) {
    char number[32];
    // Three digits is a minimum, not a limit: 7 gives "007", 1234 stays "1234".
    std::snprintf(number, sizeof number, "%03zu", position);
    return std::string(number) + "-" + std::string(getdata::platform_info(platform).source) + ".png";
}

}  // namespace cli
