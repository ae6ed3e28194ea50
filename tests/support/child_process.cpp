/*
 * Starts child processes in three ways and makes sure that each wait for one has a limit. run()
 * sends the output to temporary files and reads them once the child is gone, run_in_terminal()
 * reads a pseudo-terminal while the child runs, and Background keeps the child and the read end of
 * its stderr pipe between calls. They share argv_storage() and argv_of() for the arguments, and
 * wait_until() and reap() for collecting the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

std::string temp_path(const char* tag) {
    std::string path = std::string("/tmp/mihuotong-test-") + tag + "-XXXXXX";
    // mkstemp fills in the X's in place and creates the file. run() depends on that, since it
    // opens the path later without O_CREAT.
    const int fd = ::mkstemp(path.data());
    if (fd >= 0)
        ::close(fd);
    return path;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> argv_storage(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    return storage;
}

// The pointers lead into the strings of storage, so storage must outlive the result and stay
// unchanged until the child has been started.
std::vector<char*> argv_of(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits for the child until the deadline. True when it ended, with its exit status (-1 when a signal ended
// it).
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int& exit_status) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs. It is asked before the clock is,
    // so a child that has already ended counts as ended even when the deadline has passed.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Waits for the child until the deadline, then kills it.
void reap(pid_t pid, std::chrono::steady_clock::time_point deadline, Outcome& outcome) {
    if (!wait_until(pid, deadline, outcome.exit_status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // exit_status keeps its -1 here, because wait_until() writes it only when the child ended
        // by itself.
        outcome.timed_out = true;
    }
}

}  // namespace

Outcome run_in_terminal(const std::string& program, const std::vector<std::string>& args, int timeout_s) {
    Outcome outcome;
    std::vector<std::string> storage = argv_storage(program, args);
    std::vector<char*> argv = argv_of(storage);
    // One deadline covers both the reading and the reaping, so the two together do not get twice
    // timeout_s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return outcome;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Read until the child's side closes (EIO on Linux) or time runs out.
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting in slices of 100 ms brings the loop back to its deadline check even when the
        // child prints nothing.
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        outcome.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    reap(pid, deadline, outcome);
    return outcome;
}

Outcome run(const std::string& program, const std::vector<std::string>& args, int timeout_s) {
    Outcome outcome;
    // Files take any amount of output without a reader. With pipes, a child that fills one would
    // block while this function only waits for its end.
    const std::string out_path = temp_path("out");
    const std::string err_path = temp_path("err");

    std::vector<std::string> storage = argv_storage(program, args);
    std::vector<char*> argv = argv_of(storage);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    // When the spawn fails there is no child to reap: exit_status stays -1 and timed_out false.
    if (spawned == 0)
        reap(pid, std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s), outcome);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return outcome;
}

Background::Background(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> storage = argv_storage(program, args);
    std::vector<char*> argv = argv_of(storage);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the new program, and the copy made by adddup2 as
    // descriptor 2 does not carry the flag. With the parent's write end closed below, the child's
    // stderr is what holds the pipe open, so its closing shows up as end of file in
    // wait_for_line().
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_fd_ = fds[0];
}

Background::~Background() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        Outcome ignored;
        // The child gets 10 seconds to act on SIGTERM, then reap() kills it and collects it, so no
        // zombie is left.
        reap(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(10), ignored);
    }
    if (err_fd_ >= 0)
        ::close(err_fd_);
}

void Background::signal(int sig) {
    if (pid_ > 0)
        ::kill(pid_, sig);
}

int Background::wait_exit(int timeout_s) {
    int exit_status = -1;
    if (pid_ > 0 &&
        wait_until(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s), exit_status)) {
        // The child has been collected and the system may give its number to another process.
        // Forgetting it keeps signal() and the destructor from hitting that one.
        pid_ = -1;
        return exit_status;
    }
    return -1;
}

std::string Background::wait_for_line(const std::string& prefix, int timeout_s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    // Starts at 0 in each call, so lines read by earlier calls are searched again and a line found
    // before can be found once more.
    std::size_t scanned = 0;
    char buf[4096];
    while (err_fd_ >= 0) {
        // Only whole lines are compared. An unfinished last line stays at scanned until a later
        // read brings its newline.
        for (std::size_t eol; (eol = log_.find('\n', scanned)) != std::string::npos; scanned = eol + 1) {
            if (log_.compare(scanned, prefix.size(), prefix) == 0) {
                // For the prefix "port " and the log "port 80\n", scanned is 0 and eol is 7, so 7
                // - 0 - 5 = 2 characters from position 5 give "80".
                return log_.substr(scanned + prefix.size(), eol - scanned - prefix.size());
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{err_fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        log_.append(buf, static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace test_support
