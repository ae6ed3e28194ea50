#include "getdata.h"

// Placeholder until the client is written: every call finds nothing.
namespace getdata {
Settings build_settings() { return {}; }
const Settings& default_settings() { static Settings s; return s; }
void set_default_settings(Settings) {}
CallResult search(const Settings&, Platform, long long, long long, const std::string&) { return {}; }
CallResult featured(const Settings&, Platform, long long) { return {}; }
}  // namespace getdata

getdata::ProductList getsearchdata_tb(long long, long long, const std::string&) { return {}; }
getdata::ProductList getsearchdata_jd(long long, long long, const std::string&) { return {}; }
getdata::ProductList getsearchdata_pdd(long long, long long, const std::string&) { return {}; }
getdata::ProductList getsearchdata_vip(long long, long long, const std::string&) { return {}; }
getdata::ProductList getsearchdata_douyin(long long, long long, const std::string&) { return {}; }
getdata::ProductList get_data_jp_jd(long long) { return {}; }
getdata::ProductList get_data_jp_taobao(long long) { return {}; }
getdata::ProductList get_data_jp_pdd(long long) { return {}; }
getdata::ProductList get_data_jp_vip(long long) { return {}; }
