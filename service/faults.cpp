/*
 * Turns fault names into kinds and picks the fault, if any, for a numbered request. parse_faults
 * compares against fault_name, so parsing and printing share one spelling. decide changes no
 * state, so calls may come in any order.
 */
#include "faults.h"

#include <algorithm>

#include "rng.h"

namespace mihuotong::service {

namespace {
// Without Fault::none, so the name "none" is refused.
constexpr Fault all_faults[] = {Fault::http500, Fault::notjson, Fault::reset, Fault::hang};
}

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::none:
            return "none";
        case Fault::http500:
            return "http500";
        case Fault::notjson:
            return "notjson";
        case Fault::reset:
            return "reset";
        case Fault::hang:
            return "hang";
    }
    return "none";
}

bool parse_faults(const std::vector<std::string>& names, std::vector<Fault>& out, std::string& error) {
    out.clear();
    for (const auto& list : names) {
        std::size_t start = 0;
        while (start <= list.size()) {
            // After the last name find gives npos, which min cuts to the size: for "reset" comma
            // is 5, start becomes 6 and the loop ends.
            const std::size_t comma = std::min(list.find(',', start), list.size());
            const std::string name = list.substr(start, comma - start);
            start = comma + 1;
            if (name.empty()) {
                continue;
            }
            bool known = false;
            for (Fault f : all_faults) {
                if (name == fault_name(f)) {
                    // Repeats are kept, so a kind named twice is drawn twice as often.
                    out.push_back(f);
                    known = true;
                }
            }
            if (!known) {
                error = "未知的故障种类“" + name + "”（可用 http500、notjson、reset、hang）";
                return false;
            }
        }
    }
    return true;
}

FaultPlan::FaultPlan(double rate, std::vector<Fault> kinds, std::uint64_t seed)
    : rate_(rate), kinds_(std::move(kinds)), seed_(seed) {}

Fault FaultPlan::decide(std::uint64_t n) const {
    if (rate_ <= 0 || kinds_.empty()) {
        return Fault::none;
    }
    const std::uint64_t x = mix64(seed_ ^ mix64(n ^ 0x6661756c74ULL));
    // The top 53 bits fit a double exactly, giving 0 <= u < 1; a rate of 1 therefore fails every
    // request.
    const double u = static_cast<double>(x >> 11) * 0x1.0p-53;
    if (u >= rate_) {
        return Fault::none;
    }
    // Mixed again, as the test above has already limited which x get here.
    return kinds_[mix64(x) % kinds_.size()];
}

}  // namespace mihuotong::service
