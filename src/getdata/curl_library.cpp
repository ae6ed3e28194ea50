#include "curl_library.h"

#include <dlfcn.h>

#include "http.h"

namespace getdata::http {

namespace {

// The loader's own words on its last failure, when it has any: dlsym may find nothing without an error (a
// symbol whose value is null), and dlerror() then gives a null pointer.
std::string loader_words() {
    const char* words = dlerror();
    return words ? std::string("（") + words + "）" : std::string();
}

// An opened library, and the first function that was looked for in it and is missing.
struct Library {
    void* handle = nullptr;
    std::string missing;
};

template <class Function>
bool look_up(Library& library, const char* name, Function& function) {
    dlerror();  // so that what it says afterwards is about this look-up
    function = reinterpret_cast<Function>(dlsym(library.handle, name));
    if (!function && library.missing.empty())
        library.missing = std::string(name) + loader_words();
    return function != nullptr;
}

// The soname of libcurl's ABI, which the headers describe (unchanged since libcurl 7.16).
constexpr const char* curl_soname = "libcurl.so.4";

// What the code needs of the library: the version of the build settings (CURLOPT_PROTOCOLS_STR); https needs
// TLS; and its global set-up must be safe while other threads run (CURL_VERSION_THREADSAFE), since the window
// loads it on a pool thread beside the GUI thread.
constexpr unsigned int minimum_version = mihuotong::config::curl_min_version;

std::string version_text(unsigned int number) {
    return std::to_string(number >> 16) + "." + std::to_string((number >> 8) & 0xFF) + "." +
           std::to_string(number & 0xFF);
}

// Why this libcurl falls short of what the code needs; empty when it does not.
std::string shortcoming(const std::string& file, const curl_version_info_data* v) {
    const std::string library = "网络库 " + file;
    if (!v)
        return library + " 没有给出它的版本";
    const std::string version = v->version ? v->version : version_text(v->version_num);
    if (v->version_num < minimum_version)
        return library + " 的版本 " + version + " 太旧：本程序至少需要 " +
               mihuotong::config::curl_min_version_text;
    if (!(v->features & CURL_VERSION_SSL))
        return library + "（版本 " + version + "）不支持 TLS，无法访问 https 地址";
    if (!(v->features & CURL_VERSION_THREADSAFE))
        return library + "（版本 " + version + "）的全局初始化不是线程安全的";
    return {};
}

}  // namespace

Curl load_curl(const std::string& file) {
    Curl c;
    dlerror();
    Library library{dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL), {}};
    if (!library.handle) {
        c.error = "无法加载网络库 " + file + loader_words();
        return c;
    }
    // The version first: a library too old for the code may lack functions too, and its age is the reason.
    const bool versioned = look_up(library, "curl_version_info", c.version_info);
    if (versioned)
        c.error = shortcoming(file, c.version_info(CURLVERSION_NOW));
    const bool found =
        versioned && c.error.empty() && look_up(library, "curl_global_init", c.global_init) &&
        look_up(library, "curl_easy_init", c.easy_init) &&
        look_up(library, "curl_easy_cleanup", c.easy_cleanup) &&
        look_up(library, "curl_easy_setopt", c.easy_setopt) &&
        look_up(library, "curl_easy_perform", c.easy_perform) &&
        look_up(library, "curl_easy_getinfo", c.easy_getinfo) &&
        look_up(library, "curl_easy_strerror", c.easy_strerror) &&
        look_up(library, "curl_easy_option_by_id", c.easy_option_by_id) &&
        look_up(library, "curl_slist_append", c.slist_append) &&
        look_up(library, "curl_slist_free_all", c.slist_free_all) &&
        // where a redirect leads, read from the headers alone
        look_up(library, "curl_easy_header", c.easy_header) && look_up(library, "curl_url", c.url) &&
        look_up(library, "curl_url_cleanup", c.url_cleanup) && look_up(library, "curl_url_set", c.url_set) &&
        look_up(library, "curl_url_get", c.url_get) && look_up(library, "curl_free", c.free);
    if (!found && c.error.empty())
        c.error = "网络库 " + file + " 缺少函数 " + library.missing;
    if (found) {
        const CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK)
            c.error = "网络库 " + file + " 初始化失败（" + c.easy_strerror(rc) + "）";
    }
    // Kept loaded only when it serves: libcurl's global state and the TLS library's then live as long as the
    // process.
    if (!c.error.empty())
        dlclose(library.handle);
    return c;
}

// Loaded and set up once, by whichever thread asks first while any others wait (a function-local static is
// initialised exactly once, thread-safely), so no thread reaches libcurl before curl_global_init has
// returned. That set-up may run while other threads live: load_curl refuses a libcurl that does not allow it.
const Curl& curl() {
    static const Curl loaded = load_curl(curl_soname);
    return loaded;
}

std::string global_init() {
    return curl().error;
}

std::string library_problem(const std::string& file) {
    return load_curl(file).error;
}

}  // namespace getdata::http
