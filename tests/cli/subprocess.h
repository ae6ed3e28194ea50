// Running a built program as a child process and collecting what it printed, for tests.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct Outcome {
    int exit_status = -1;  // -1 when the child did not exit normally (signal, time-out)
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs program with args (argv[0] is added), stdin from /dev/null, and waits at most timeout_s seconds.
Outcome run(const std::string& program, const std::vector<std::string>& args, int timeout_s = 60);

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

    // The first stderr line that starts with prefix, without the prefix; empty when none came in time or the
    // program ended. Everything read so far stays in log().
    std::string wait_for_line(const std::string& prefix, int timeout_s);
    const std::string& log() const { return log_; }

  private:
    int pid_ = -1;
    int err_fd_ = -1;
    std::string log_;
};

// A loopback TCP port that nothing listens on: bound to find a free one, then closed.
int closed_port();

}  // namespace clitest
