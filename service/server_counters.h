// What /stats shows: connections accepted, requests by path and injected faults met since the service began.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "faults.h"

namespace mihuotong::service {

// Thread-safe.
class Counters {
  public:
    void connection() { ++connections_; }
    // Under the path's route ("/go" for every purchase page), or "other".
    void request(std::string_view path);
    void fault(Fault f);
    // With the clicks that the protocol recorded.
    std::string json(std::uint64_t clicks) const;

  private:
    void count(std::map<std::string, std::uint64_t>& counters, const std::string& key);

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> requests_;
    std::map<std::string, std::uint64_t> faults_;
};

}  // namespace mihuotong::service
