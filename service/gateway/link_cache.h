// The links a search made, kept so that the conversions that follow it are answered without an upstream
// call: bounded in entries (least recently used go first) and in time (a link the platform made lasts only
// so long). Not thread-safe: one platform's cache is used on its strand.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace mihuotong::service {

class LinkCache {
  public:
    using Clock = std::chrono::steady_clock;
    LinkCache(std::size_t max_entries, std::chrono::seconds lifetime);

    void put(const std::string& goods_id, std::string link, Clock::time_point now);
    std::optional<std::string> get(const std::string& goods_id, Clock::time_point now);
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string link;
        Clock::time_point expires;
        std::list<std::string>::iterator order;
    };
    std::size_t max_entries_;
    std::chrono::seconds lifetime_;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace mihuotong::service
