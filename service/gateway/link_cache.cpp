#include "link_cache.h"

#include <algorithm>

namespace mihuotong::service {

LinkCache::LinkCache(std::size_t max_entries, std::chrono::seconds lifetime)
    : max_entries_(std::max<std::size_t>(1, max_entries)), lifetime_(lifetime) {}

void LinkCache::put(const std::string& goods_id, std::string link, Clock::time_point now) {
    auto it = entries_.find(goods_id);
    if (it != entries_.end()) {
        order_.splice(order_.begin(), order_, it->second.order);
        it->second.link = std::move(link);
        it->second.expires = now + lifetime_;
        return;
    }
    if (entries_.size() >= max_entries_) {
        entries_.erase(order_.back());
        order_.pop_back();
    }
    order_.push_front(goods_id);
    entries_.emplace(goods_id, Entry{std::move(link), now + lifetime_, order_.begin()});
}

std::optional<std::string> LinkCache::get(const std::string& goods_id, Clock::time_point now) {
    const auto it = entries_.find(goods_id);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    if (now >= it->second.expires) {
        order_.erase(it->second.order);
        entries_.erase(it);
        return std::nullopt;
    }
    order_.splice(order_.begin(), order_, it->second.order);
    return it->second.link;
}

}  // namespace mihuotong::service
