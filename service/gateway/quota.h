// Limits on calls: a platform's calls per second towards its API, and each client address's searches per
// minute towards the gateway.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mihuotong::service {

using QuotaClock = std::chrono::steady_clock;

// Calls at a steady rate with a burst of one second's calls (the generic cell rate algorithm): each call
// gets the moment it may go, in the order asked. Not thread-safe: one platform's calls run on its strand.
class CallRate {
  public:
    explicit CallRate(double calls_per_second);
    // When a call asked for `now` may go, if that is no later than `latest`; nothing (and no place taken)
    // when the queue ahead reaches past it.
    std::optional<QuotaClock::time_point> reserve(QuotaClock::time_point now, QuotaClock::time_point latest);
    double calls_per_second() const { return rate_; }

  private:
    double rate_;
    QuotaClock::duration interval_;
    QuotaClock::duration burst_;
    QuotaClock::time_point next_;  // the theoretical arrival time of the next call
};

// At most `per_minute` events per key in any 60 seconds; the keys least recently seen are forgotten past
// `max_keys`, so that a flood of addresses cannot grow it without bound. Thread-safe.
class PerMinute {
  public:
    PerMinute(int per_minute, std::size_t max_keys);
    // Counts an event for `key` and says whether it is within the limit (an event refused is not counted).
    bool allow(const std::string& key, QuotaClock::time_point now);
    std::size_t keys() const;

  private:
    // The times of a key's events in the last minute, in a ring of at most per_minute_ entries (grown as
    // needed): a few bytes an event, where a list would take a node each.
    struct Entry {
        std::list<std::string>::iterator order;
        std::vector<QuotaClock::rep> times;  // ticks of QuotaClock
        std::size_t first = 0;               // the oldest
        std::size_t count = 0;
    };
    int per_minute_;
    std::size_t max_keys_;
    mutable std::mutex mutex_;
    std::list<std::string> order_;  // most recent first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace mihuotong::service
