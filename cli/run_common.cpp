/*
 * Writes text through C stdio and runs one shared callable on several threads at once, so that
 * callable must synchronise its own state.
 */
#include "run_common.h"

#include <system_error>
#include <thread>
#include <vector>

namespace cli {

void print(std::FILE* f, const std::string& text) {
    std::fputs(text.c_str(), f);
}

bool write_out(const std::string& text, const Streams& io) {
    // Flushing here brings out errors that buffering would hide until later.
    if (std::fwrite(text.data(), 1, text.size(), io.out) != text.size() || std::fflush(io.out) != 0) {
        print(io.err, "写入标准输出失败\n");
        return false;
    }
    return true;
}

std::string label_of(getdata::Platform p) {
    return std::string(getdata::platform_info(p).label);
}

void on_threads(std::size_t threads, const std::function<void()>& work) {
    std::vector<std::thread> started;
    // Counts from 1 for the calling thread: 4 starts three more, 0 or 1 none.
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : started)
        t.join();
}

}  // namespace cli
