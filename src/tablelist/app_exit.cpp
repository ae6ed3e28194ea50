#include "app_exit.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tablelist {
namespace {
std::vector<std::function<void()>>& cleanups() {
    static std::vector<std::function<void()>> list;
    return list;
}
}  // namespace

void at_end(std::function<void()> cleanup) {
    cleanups().push_back(std::move(cleanup));
}

void run_end_cleanups() {
    auto list = std::move(cleanups());
    cleanups().clear();
    for (auto& f : list) {
        f();
    }
}

void end_process(int status) {
    run_end_cleanups();
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips static destructors and Qt's teardown, which would destroy worker threads that still run.
    std::_Exit(status);
}

}  // namespace tablelist
