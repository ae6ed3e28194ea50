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
        it = entries_.emplace(key, Entry{order_.begin(), {}}).first;
    } else {
        order_.splice(order_.begin(), order_, it->second.order);
    }
    auto& times = it->second.times;
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) {
        times.pop_front();
    }
    if (static_cast<int>(times.size()) >= per_minute_) {
        return false;
    }
    times.push_back(now);
    return true;
}

std::size_t PerMinute::keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace mihuotong::service
