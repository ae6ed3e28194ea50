// What the runs of cli/run.h share: writing to their streams, the platforms' names, and work spread over a
// few threads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "getdata/getdata.h"
#include "run.h"

namespace cli {

void print(std::FILE* f, const std::string& text);

// Everything to stdout, or a reason on stderr when it did not all get there (a closed pipe, a full disk).
bool write_out(const std::string& text, const Streams& io);

std::string label_of(getdata::Platform p);

// Runs `work` on `threads` threads, the calling one included, and waits for them all; with fewer when no more
// can be made (the threads running take the rest). `work` takes its tasks itself and lets nothing escape.
void on_threads(std::size_t threads, const std::function<void()>& work);

}  // namespace cli
