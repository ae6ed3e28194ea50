// Deterministic pseudo-random numbers for the catalogue and the fault plan.
// SplitMix64 is used instead of <random>'s distributions, whose output differs between standard libraries:
// the same seed must give the same catalogue and the same faults everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mihuotong::service {

inline std::uint64_t mix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15ULL;
        return mix64(state_);
    }
    // Uniform enough for picking words: n is tiny next to 2^64.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    long between(long lo, long hi) {
        return lo + static_cast<long>(below(static_cast<std::size_t>(hi - lo + 1)));
    }
    // True with probability num/den.
    bool chance(unsigned num, unsigned den) { return below(den) < num; }

    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

}  // namespace mihuotong::service
