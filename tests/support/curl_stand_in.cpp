// A stand-in for libcurl, for the tests of its loading: it reports the version and features it was built
// with (STAND_IN_VERSION, STAND_IN_VERSION_NUM, STAND_IN_TLS, STAND_IN_THREADSAFE), has no other function of
// libcurl, and says on stderr that it was loaded, so a test sees whether a program loaded libcurl at all.
#include <curl/curl.h>

#include <cstdio>

namespace {

struct Announce {
    Announce() { std::fputs("libcurl stand-in loaded\n", stderr); }
} announce;

}  // namespace

curl_version_info_data* curl_version_info(CURLversion) {
    static curl_version_info_data data = [] {
        curl_version_info_data d{};
        d.age = CURLVERSION_NOW;
        d.version = STAND_IN_VERSION;
        d.version_num = STAND_IN_VERSION_NUM;
        d.features =
            (STAND_IN_TLS ? CURL_VERSION_SSL : 0) | (STAND_IN_THREADSAFE ? CURL_VERSION_THREADSAFE : 0);
        return d;
    }();
    return &data;
}
