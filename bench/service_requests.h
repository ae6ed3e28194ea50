// What the service benchmarks send and how they sum up times: the platforms, a spread of keywords, the
// window's search request, percentiles.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "mihuotong/config.h"

namespace bench {

inline const char* const sources[] = {"taobao", "jd", "pdd", "vip", "douyin"};
// Two-character keywords, trigram-sized ones, several terms, broad shop words, misses and wildcard
// characters.
inline const char* const keywords[] = {"手机",       "耳机",        "牛奶",     "洗发水",       "T恤",
                                       "华为 手机",  "纯牛奶",      "蓝牙耳机", "旗舰店",       "官方",
                                       "笔记本电脑", "500ml",       "坚果",     "不存在的东西", "%",
                                       "小米",       "运动鞋 42码", "咖啡",     "保温杯",       "洗衣"};

inline std::string search_body(const char* source, const char* keyword, int page) {
    return std::string("{\"pub_id\":\"") + mihuotong::config::pub_id + "\",\"sid\":\"" +
           mihuotong::config::sid + "\",\"is_blockword\":2,\"keyword\":\"" + keyword + "\",\"source\":\"" +
           source + "\",\"page\":" + std::to_string(page) + ",\"pageSize\":20}";
}

// The k-th search of a run: platforms in turn, a new keyword every five.
inline std::string nth_search(long k) {
    return search_body(sources[k % 5], keywords[(k / 5) % static_cast<long>(std::size(keywords))], 1);
}

// The value below which the share `p` of `v` lies (nearest rank); 0 for no values.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

}  // namespace bench
