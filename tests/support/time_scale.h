// Wall-clock limits that tests check, scaled to the build. The sanitizers run the same code several times
// slower (AddressSanitizer two to three times, ThreadSanitizer five to fifteen), so a limit that a plain
// build meets with room to spare is multiplied by the build's factor: 1 in a plain build, where a test checks
// its limit as written. A limit checked so must stay far below what the fault it catches would take (a hang,
// a wait for another time limit), times the factor, so that it still fails in every build.
#pragma once

#include <chrono>

namespace test_support {

inline constexpr int time_scale = MIHUOTONG_TEST_TIME_SCALE;

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
    return limit * time_scale;
}

}  // namespace test_support
