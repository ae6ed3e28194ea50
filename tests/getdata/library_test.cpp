// libcurl's loading, pointed at libraries that cannot serve: each is refused with a reason in Chinese that
// says what is wrong with it, and is not kept loaded. The system's libcurl passes the same checks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "getdata/http.h"
#include "mihuotong/config.h"

namespace {

const std::string stand_ins = MIHUOTONG_CURL_STAND_INS;

std::string maps() {
    std::ifstream in("/proc/self/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LibcurlLoading, ALibraryThatCannotServeIsRefusedWithItsReason) {
    const struct {
        const char* name;
        std::string file;
        std::string reason;     // exactly, or its beginning when `continues` is given
        std::string continues;  // the loader's own words that follow, or ""
    } cases[] = {
        {"not there", stand_ins + "/absent/libcurl.so.4",
         "无法加载网络库 " + stand_ins + "/absent/libcurl.so.4（",
         "cannot open shared object file: No such file or directory）"},
        {"too old", stand_ins + "/too_old/libcurl.so.4",
         "网络库 " + stand_ins + "/too_old/libcurl.so.4 的版本 7.50.0 太旧：本程序至少需要 " +
             mihuotong::config::curl_min_version_text,
         ""},
        {"without TLS", stand_ins + "/without_tls/libcurl.so.4",
         "网络库 " + stand_ins + "/without_tls/libcurl.so.4（版本 7.88.1）不支持 TLS，无法访问 https 地址",
         ""},
        {"set-up not thread-safe", stand_ins + "/not_threadsafe/libcurl.so.4",
         "网络库 " + stand_ins + "/not_threadsafe/libcurl.so.4（版本 7.88.1）的全局初始化不是线程安全的", ""},
        {"a function missing", stand_ins + "/functions_missing/libcurl.so.4",
         "网络库 " + stand_ins + "/functions_missing/libcurl.so.4 缺少函数 curl_global_init（",
         "undefined symbol: curl_global_init）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = getdata::http::library_problem(c.file);
        if (c.continues.empty()) {
            EXPECT_EQ(why, c.reason);
        } else {
            EXPECT_EQ(why.substr(0, c.reason.size()), c.reason);
            EXPECT_NE(why.find(c.continues, c.reason.size()), std::string::npos) << why;
        }
        EXPECT_EQ(maps().find(stand_ins), std::string::npos) << "a refused library stays loaded";
    }
}

TEST(LibcurlLoading, TheSystemsLibcurlServes) {
    EXPECT_EQ(getdata::http::library_problem("libcurl.so.4"), "");
    EXPECT_EQ(getdata::http::global_init(), "");
}

}  // namespace
