// A failure as a failed expectation shows it: its kind's number and its text.
#pragma once

#include <ostream>

#include "getdata/failure.h"

namespace getdata {

inline void PrintTo(const Failure& f, std::ostream* os) {
    *os << "{kind " << static_cast<int>(f.kind) << ", \"" << f.text << "\"}";
}

}  // namespace getdata
