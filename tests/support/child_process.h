// Running a built program as a child process for tests: to its end, collecting what it printed, or beside the
// test as a server that is stopped when the test is done.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct Outcome {
    int exit_status = -1;  // -1 when the child did not exit normally (signal, time-out)
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs program with args (argv[0] is added), stdin from /dev/null, and waits at most timeout_s seconds.
Outcome run(const std::string& program, const std::vector<std::string>& args, int timeout_s = 60);
// The same with `input` on stdin, when given.
Outcome run_with_input(const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& input, int timeout_s = 60);

// The same with stdout and stderr on a pseudo-terminal, for what a program shows only to people at a
// terminal; everything it wrote comes back in `out`.
Outcome run_in_terminal(const std::string& program, const std::vector<std::string>& args, int timeout_s = 60);

// A server program running beside a test: started with stderr on a pipe, stopped with SIGTERM (SIGKILL when
// it does not go within seconds) when the object goes.
class Background {
  public:
    Background(const std::string& program, const std::vector<std::string>& args);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }

    // The first stderr line that starts with prefix, without the prefix; empty when none came in time or the
    // program ended. Everything read so far stays in log().
    std::string wait_for_line(const std::string& prefix, int timeout_s);
    const std::string& log() const { return log_; }

    void signal(int sig);
    // Waits for the program to end: its exit status, or -1 when it was killed by a signal or did not end
    // within timeout_s seconds (it then keeps running until the object goes).
    int wait_exit(int timeout_s);

  private:
    int pid_ = -1;
    int err_fd_ = -1;
    std::string log_;
};

}  // namespace test_support
