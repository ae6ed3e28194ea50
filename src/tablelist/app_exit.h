// The program's ways out. The window can close while platform workers still wait on the service; the process
// then ends at once instead of destroying running threads.
#pragma once

#include <functional>

namespace tablelist {

// Registers work that must run on every way out (removing temporary files, for instance). GUI thread only.
void at_end(std::function<void()> cleanup);

// Runs the registered cleanups once (later calls run nothing), in the order they were registered.
void run_end_cleanups();

// Runs the cleanups and ends the process at once with `status`, without waiting for any thread.
[[noreturn]] void end_process(int status);

}  // namespace tablelist
