#include "quota.h"

#include <algorithm>
#include <cmath>

namespace mihuotong::service {

CallRate::CallRate(double calls_per_second)
    : rate_(calls_per_second > 0 ? calls_per_second : 1),
      interval_(std::chrono::duration_cast<QuotaClock::duration>(std::chrono::duration<double>(1.0 / rate_))),
      burst_(interval_ * static_cast<long>(std::max(0.0, std::floor(rate_) - 1))) {}

std::optional<QuotaClock::time_point> CallRate::reserve(QuotaClock::time_point now,
                                                        QuotaClock::time_point latest) {
    const QuotaClock::time_point arrival = std::max(next_, now);
    const QuotaClock::time_point go = std::max(now, arrival - burst_);
    if (go > latest) {
        return std::nullopt;
    }
    next_ = arrival + interval_;
    return go;
}

PerMinute::PerMinute(int per_minute, std::size_t max_keys)
    : per_minute_(std::max(1, per_minute)), max_keys_(std::max<std::size_t>(1, max_keys)) {}

bool PerMinute::allow(const std::string& key, QuotaClock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= max_keys_) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
        order_.push_front(key);
        it = entries_.emplace(key, Entry{order_.begin(), {}, 0, 0}).first;
    } else {
        order_.splice(order_.begin(), order_, it->second.order);
    }
    Entry& e = it->second;
    const QuotaClock::rep ticks = now.time_since_epoch().count();
    const QuotaClock::rep minute =
        std::chrono::duration_cast<QuotaClock::duration>(std::chrono::minutes(1)).count();
    while (e.count > 0 && ticks - e.times[e.first] >= minute) {
        e.first = (e.first + 1) % e.times.size();
        --e.count;
    }
    if (e.count >= static_cast<std::size_t>(per_minute_)) {
        return false;
    }
    if (e.count == e.times.size()) {  // full but below the limit: grow, oldest first again
        std::vector<QuotaClock::rep> grown;
        grown.reserve(std::min<std::size_t>(std::max<std::size_t>(4, e.times.size() * 2), per_minute_));
        for (std::size_t i = 0; i < e.count; ++i) {
            grown.push_back(e.times[(e.first + i) % e.times.size()]);
        }
        grown.resize(grown.capacity());
        e.times = std::move(grown);
        e.first = 0;
    }
    e.times[(e.first + e.count) % e.times.size()] = ticks;
    ++e.count;
    return true;
}

std::size_t PerMinute::keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace mihuotong::service
