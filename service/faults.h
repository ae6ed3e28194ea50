// Injected failures, so that clients can be tested and measured against a misbehaving service.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mihuotong::service {

enum class Fault {
    none,
    http500,  // status 500 with a body of the usual shape
    notjson,  // status 200 with an HTML error page
    reset,    // the connection is reset instead of answered
    hang,     // no answer until the client gives up or the service stops
};

const char* fault_name(Fault f);
// Parses names such as "http500,reset" (also given one by one). Fails with a message naming the bad kind.
bool parse_faults(const std::vector<std::string>& names, std::vector<Fault>& out, std::string& error);

// Decides for the n-th protocol request whether and how it fails: a pure function of (seed, n), so a run with
// the same seed and the same request order meets the same faults.
class FaultPlan {
  public:
    FaultPlan(double rate, std::vector<Fault> kinds, std::uint64_t seed);
    Fault decide(std::uint64_t n) const;
    // Decides for the next request in arrival order.
    Fault next() { return decide(counter_.fetch_add(1)); }

  private:
    double rate_;
    std::vector<Fault> kinds_;
    std::uint64_t seed_;
    std::atomic<std::uint64_t> counter_{0};
};

}  // namespace mihuotong::service
