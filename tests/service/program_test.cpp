// The built program as scripts use it: the ready line, signals, a taken port and bad options.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "service_support.h"

extern char** environ;

using namespace servicetest;
using Clock = std::chrono::steady_clock;

namespace {

class Child {
  public:
    explicit Child(std::vector<std::string> args) {
        args.insert(args.begin(), MIHUOTONG_SERVICE_PATH);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        err_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) {
            close(err_);
        }
    }

    // Reads stderr until a line starts with `prefix` or it closes; returns that line without the prefix.
    std::optional<std::string> wait_for_line(const std::string& prefix, std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        for (;;) {
            for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, nl);
                seen_ += pending_.substr(0, nl + 1);
                pending_.erase(0, nl + 1);
                if (line.rfind(prefix, 0) == 0) {
                    return line.substr(prefix.size());
                }
            }
            if (!read_some(until)) {
                return std::nullopt;
            }
        }
    }
    // All of stderr until the program closes it.
    std::string rest_of_stderr(std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (read_some(until)) {
        }
        return seen_ + pending_;
    }
    // The exit status, or -1 when the program did not end in time.
    int wait_exit(std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void signal(int sig) { kill(pid_, sig); }
    bool started() const { return pid_ > 0; }

  private:
    bool read_some(Clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{err_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buf[1024];
        const ssize_t n = read(err_, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    std::string pending_;
    std::string seen_;
};

constexpr auto start_limit = std::chrono::seconds(120);  // includes the first fill, slower under sanitizers

class ServiceProgram : public ::testing::Test {
  protected:
    std::vector<std::string> args(const std::string& listen) {
        return {"--listen",
                listen,
                "--db",
                dir_.file("catalogue.sqlite"),
                "--products-per-platform",
                "20",
                "--publisher",
                "600001",
                "--publisher",
                "600002"};
    }
    // Port of a started program, from its ready line.
    static int port_of(Child& c) {
        const auto url = c.wait_for_line("listening on http://127.0.0.1:", start_limit);
        return url ? std::stoi(*url) : -1;
    }
    TempDir dir_;
};

TEST_F(ServiceProgram, ReadyLineThenAnswersThenStopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Child c(args("127.0.0.1:0"));
        ASSERT_TRUE(c.started());
        const int port = port_of(c);
        ASSERT_GT(port, 0);
        httplib::Client http("127.0.0.1", port);
        auto stats = http.Get("/stats");
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->status, 200);
        for (const char* pub : {"600001", "600002", mihuotong::config::pub_id}) {
            auto r = http.Post("/union/search", search_body("jd", "手机", 1, 20, pub), "application/json");
            ASSERT_TRUE(r);
            rapidjson::Document d = parse(r->body);
            EXPECT_EQ(d["code"].GetInt(), 0) << pub;
        }
        c.signal(sig);
        EXPECT_EQ(c.wait_exit(std::chrono::seconds(10)), 0);
    }
}

TEST_F(ServiceProgram, TakenPortIsAClearErrorAndNonZeroExit) {
    Child first(args("127.0.0.1:0"));
    const int port = port_of(first);
    ASSERT_GT(port, 0);
    auto second_args = args("127.0.0.1:" + std::to_string(port));
    second_args[3] = dir_.file("second.sqlite");
    Child second(second_args);
    const std::string err = second.rest_of_stderr(std::chrono::seconds(60));
    EXPECT_NE(second.wait_exit(std::chrono::seconds(10)), 0);
    EXPECT_NE(err.find("端口已被占用"), std::string::npos) << err;
    EXPECT_NE(err.find(std::to_string(port)), std::string::npos) << err;
    EXPECT_EQ(err.find("listening on"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("second.sqlite"))) << "refused before filling a catalogue";
}

TEST_F(ServiceProgram, BadOptionsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "nowhere"}, {"--listen", "127.0.0.1:70000"},  {"--fault", "boom"},
        {"--fault-rate", "1.5"}, {"--products-per-platform", "3"}, {"--latency-ms", "-1"},
        {"--no-such-option"},
    };
    for (const auto& extra : cases) {
        SCOPED_TRACE(extra[0] + " " + (extra.size() > 1 ? extra[1] : ""));
        std::vector<std::string> a = {"--db", dir_.file("never.sqlite")};
        a.insert(a.end(), extra.begin(), extra.end());
        Child c(a);
        const std::string err = c.rest_of_stderr(std::chrono::seconds(30));
        EXPECT_NE(c.wait_exit(std::chrono::seconds(10)), 0);
        EXPECT_FALSE(err.empty());
        EXPECT_FALSE(std::filesystem::exists(dir_.file("never.sqlite")))
            << "no catalogue made for a bad call";
    }
}

}  // namespace
