// The built program as scripts use it: the ready line, signals, a taken port and bad options.
#include <signal.h>

#include "child_process.h"
#include "service_support.h"

using namespace servicetest;
using test_support::Background;

namespace {

const std::string service_path = MIHUOTONG_SERVICE_PATH;

constexpr int start_limit_s = 120;  // includes the first fill, slower under sanitizers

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
    static int port_of(Background& c) {
        const std::string port = c.wait_for_line("listening on http://127.0.0.1:", start_limit_s);
        return port.empty() ? -1 : std::stoi(port);
    }
    TempDir dir_;
};

TEST_F(ServiceProgram, ReadyLineThenAnswersThenStopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Background c(service_path, args("127.0.0.1:0"));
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
        EXPECT_EQ(c.wait_exit(10), 0);
    }
}

TEST_F(ServiceProgram, TakenPortIsAClearErrorAndNonZeroExit) {
    Background first(service_path, args("127.0.0.1:0"));
    const int port = port_of(first);
    ASSERT_GT(port, 0);
    auto second_args = args("127.0.0.1:" + std::to_string(port));
    second_args[3] = dir_.file("second.sqlite");
    const auto second = test_support::run(service_path, second_args, 70);
    const std::string& err = second.err;
    EXPECT_NE(second.exit_status, 0);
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
        const auto c = test_support::run(service_path, a, 40);
        const std::string& err = c.err;
        EXPECT_NE(c.exit_status, 0);
        EXPECT_FALSE(err.empty());
        EXPECT_FALSE(std::filesystem::exists(dir_.file("never.sqlite")))
            << "no catalogue made for a bad call";
    }
}

}  // namespace
