#include <mihuotong/config.h>

#include <utility>

#include "exchange.h"
#include "getdata.h"

namespace getdata {

Settings build_settings() {
    return Settings{mihuotong::config::service_url, mihuotong::config::pub_id, mihuotong::config::sid};
}

namespace {
Settings& default_storage() {
    // Never destroyed: a worker may still read it while the process ends (the window ends with its searches
    // still running).
    static Settings* s = new Settings(build_settings());
    return *s;
}
}  // namespace

const Settings& default_settings() {
    return default_storage();
}
void set_default_settings(Settings s) {
    default_storage() = std::move(s);
}

http::Limits service_limits() {
    return {};  // the defaults are the service's limits
}

}  // namespace getdata
