// Injected faults as a client meets them, their determinism, and latency.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "faults.h"
#include "service_support.h"

using namespace servicetest;
using Clock = std::chrono::steady_clock;

namespace {

// What a raw client sees after sending one request: the answer bytes, and errno when reading ended in an
// error.
struct RawOutcome {
    std::string received;
    // Stays 0 when the server ends the connection in the orderly way. It can be set together with
    // a partly received answer.
    int error = 0;
};

RawOutcome raw_request(int port, const std::string& body) {
    RawOutcome out;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that stays silent for 5 s makes recv fail with EAGAIN, so the loop below ends with
    // an error and does not block the test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Saved before close, which may overwrite errno.
        out.error = errno;
        close(fd);
        return out;
    }
    // The length counts bytes, not characters, which matters for the Chinese keywords. Connection:
    // close asks the server to end the connection after its answer, which is what ends the read
    // loop.
    const std::string req =
        "POST /union/search HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // Without MSG_NOSIGNAL, writing to a connection the server has dropped would kill the test
    // process with SIGPIPE. Reading goes on after a failed send, and a later read error replaces
    // this one.
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) < 0) {
        out.error = errno;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            out.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        out.received.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

// A rate of 1.0 faults every request that can be faulted. The path is the same for all services of
// one test, so a later one finds the catalogue of an earlier one.
svc::ServiceOptions fault_options(const TempDir& dir, std::vector<svc::Fault> kinds, double rate,
                                  std::uint64_t seed) {
    svc::ServiceOptions o = small_options(dir.file("catalogue.sqlite"));
    o.faults = std::move(kinds);
    o.fault_rate = rate;
    o.fault_seed = seed;
    return o;
}

std::unique_ptr<svc::Service> faulty(const TempDir& dir, std::vector<svc::Fault> kinds, double rate,
                                     std::uint64_t seed) {
    return start(fault_options(dir, std::move(kinds), rate, seed));
}

class ServiceFaults : public ::testing::Test {
  protected:
    // The services are locals of the test bodies, so they are gone before the fixture removes this
    // directory.
    TempDir dir_;
};

TEST_F(ServiceFaults, Http500CarriesAnAnswerOfTheUsualShape) {
    auto s = faulty(dir_, {svc::Fault::http500}, 1.0, 1);
    auto c = client_for(*s);
    const Reply r = post(*c, "/union/search", search_body("jd", "手机"));
    EXPECT_EQ(r.status, 500);
    // Checked to be an object before its members are read, because RapidJSON asserts on member
    // access to anything else.
    rapidjson::Document d = parse(r.body);
    ASSERT_TRUE(d.IsObject()) << r.body;
    // The body alone looks like a success; the status is what gives the fault away.
    EXPECT_EQ(d["code"].GetInt(), 0);
    EXPECT_FALSE(d["data"].Empty());
}

TEST_F(ServiceFaults, NotJsonSendsAPageThatIsNoJson) {
    auto s = faulty(dir_, {svc::Fault::notjson}, 1.0, 1);
    auto c = client_for(*s);
    // The search body serves all three paths, as the fault decides the answer whatever was asked.
    for (const char* path : {"/union/search", "/union/convert", "/union/jingxuan"}) {
        const Reply r = post(*c, path, search_body("jd", "手机"));
        EXPECT_EQ(r.status, 200) << path;
        // An empty body would also fail to parse, so it is ruled out separately.
        EXPECT_FALSE(r.body.empty());
        EXPECT_TRUE(parse(r.body).HasParseError()) << r.body;
    }
}

TEST_F(ServiceFaults, ResetAbortsTheConnection) {
    auto s = faulty(dir_, {svc::Fault::reset}, 1.0, 1);
    const RawOutcome o = raw_request(s->port(), search_body("jd", "手机"));
    // An orderly close would end recv with 0 and leave error at 0; a reset makes it fail. The
    // library client below reports no more than status 0, hence the raw socket.
    EXPECT_EQ(o.error, ECONNRESET);
    EXPECT_EQ(o.received.find("HTTP/1.1 200"), std::string::npos) << o.received;
    auto c = client_for(*s);
    EXPECT_EQ(post(*c, "/union/search", search_body("jd", "手机")).status, 0);
}

TEST_F(ServiceFaults, HangOutlastsTheClientButNotTheService) {
    FaultsBegun hangs;  // outlives the service, which reports to it until it stops
    svc::ServiceOptions o = fault_options(dir_, {svc::Fault::hang}, 1.0, 1);
    o.on_fault = [&hangs](svc::Fault) { hangs.add(); };
    auto s = start(o);
    auto c = client_for(*s);
    // Seconds and microseconds: 0 s + 300000 us = 300 ms.
    c->set_read_timeout(0, 300'000);
    auto t0 = Clock::now();
    EXPECT_EQ(post(*c, "/union/search", search_body("jd", "手机")).status, 0);
    // Status 0 alone could also mean a connection closed at once; the elapsed time shows that the
    // client gave up by itself.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300));

    // A second client still waiting when the service stops: the stop must not wait for the hang. The client
    // is made here, so the thread never reads the service that this thread stops; the stop comes once the
    // service holds the second request.
    auto c2 = client_for(*s);
    // Far longer than the 5 s allowed below, so the client's own timeout cannot make a slow stop
    // look quick.
    c2->set_read_timeout(30, 0);
    std::thread waiting([&c2] { post(*c2, "/union/search", search_body("jd", "手机")); });
    // Two, because the first client's request already counted as one. Not an assertion: returning
    // here would destroy a thread that is still joinable and end the program.
    EXPECT_TRUE(hangs.wait_for(2)) << "the second request never reached its hang";
    t0 = Clock::now();
    s.reset();
    // The join belongs to the measured time: the stop must also release the waiting client.
    waiting.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(ServiceFaults, SameSeedSameFaultsOtherSeedOtherFaults) {
    const std::vector<svc::Fault> kinds = {svc::Fault::http500, svc::Fault::notjson};
    // Each call starts a new service and sends its requests one after another, so the k-th letter
    // belongs to the k-th request in every run.
    auto outcomes = [&](std::uint64_t seed) {
        auto s = faulty(dir_, kinds, 0.5, seed);
        auto c = client_for(*s);
        std::string seen;
        for (int k = 0; k < 40; ++k) {
            const Reply r = post(*c, "/union/search", search_body("jd", "手机"));
            // The status comes first because a 500 carries valid JSON and would otherwise count as
            // '.'. A 500, a good answer and a page that is no JSON read "5.x".
            seen += r.status == 500 ? '5' : parse(r.body).HasParseError() ? 'x' : '.';
        }
        return seen;
    };
    const std::string a = outcomes(11);
    EXPECT_EQ(outcomes(11), a);
    EXPECT_NE(outcomes(12), a);
    // Makes the comparisons above mean something: two runs without a single fault would be equal
    // as well.
    for (char kind : {'5', 'x', '.'}) {
        EXPECT_NE(a.find(kind), std::string::npos) << a;
    }
}

TEST_F(ServiceFaults, StatsCountFaultsMet) {
    auto s = faulty(dir_, {svc::Fault::http500}, 1.0, 3);
    auto c = client_for(*s);
    for (int k = 0; k < 3; ++k) {
        post(*c, "/union/convert", convert_body("jd", "1"));
    }
    rapidjson::Document d = parse(get(*c, "/stats").body);
    EXPECT_EQ(d["faults"]["http500"].GetUint64(), 3u);
    // The count includes the very request that asks for it, which got through although the rate is
    // 1.0.
    EXPECT_EQ(d["requests"]["/stats"].GetUint64(), 1u) << "stats and pages are never faulted";
}

TEST_F(ServiceFaults, LatencyDelaysEveryAnswer) {
    svc::ServiceOptions o = small_options(dir_.file("catalogue.sqlite"));
    o.latency_ms = 120;
    auto s = start(o);
    auto c = client_for(*s);
    for (const char* path : {"/union/search", "/union/convert"}) {
        const auto t0 = Clock::now();
        EXPECT_EQ(post(*c, path, search_body("jd", "手机")).status, 200);
        // A lower bound alone, since a busy machine may add any delay of its own.
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(120)) << path;
    }
    // With no request under way, the configured latency must not hold up the stop.
    const auto t0 = Clock::now();
    s.reset();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

TEST(FaultPlan, RateDecidesTheShareOfFaults) {
    // Out of 1000 decisions a rate of 0.1 should give about 100 faults, and 60 to 140 pass; 0.0
    // and 1.0 must be exact. The fixed seed makes each run give the same counts.
    const struct {
        double rate;
        int min_faults;
        int max_faults;
    } cases[] = {{0.0, 0, 0}, {0.1, 60, 140}, {0.5, 440, 560}, {1.0, 1000, 1000}};
    for (const auto& c : cases) {
        svc::FaultPlan plan(c.rate, {svc::Fault::reset, svc::Fault::hang}, 42);
        int faults = 0, resets = 0;
        for (std::uint64_t n = 0; n < 1000; ++n) {
            const svc::Fault f = plan.decide(n);
            faults += f != svc::Fault::none ? 1 : 0;
            resets += f == svc::Fault::reset ? 1 : 0;
            // Asking again for the same number must give the same answer, so a decision cannot
            // depend on earlier calls.
            EXPECT_EQ(plan.decide(n), f);
        }
        EXPECT_GE(faults, c.min_faults) << c.rate;
        EXPECT_LE(faults, c.max_faults) << c.rate;
        // Small counts are left out, as their split says little. With 1000 faults, the resets must
        // lie strictly between 250 and 750.
        if (faults > 100) {
            EXPECT_GT(resets, faults / 4) << "both kinds occur";
            EXPECT_LT(resets, faults * 3 / 4) << "both kinds occur";
        }
    }
    // With no kinds to choose from, even a rate of 1.0 gives no fault.
    svc::FaultPlan none(1.0, {}, 42);
    EXPECT_EQ(none.next(), svc::Fault::none);
}

TEST(FaultPlan, KindsAreParsedFromLists) {
    std::vector<svc::Fault> out;
    std::string error;
    ASSERT_TRUE(svc::parse_faults({"http500,reset", "hang"}, out, error));
    // The outer parentheses keep the macro from splitting its arguments at the commas in the
    // braces. Commas and separate items give one flat list in the order written.
    EXPECT_EQ(out, (std::vector<svc::Fault>{svc::Fault::http500, svc::Fault::reset, svc::Fault::hang}));
    // The vector still holds three kinds here; the result must replace them, not add to them.
    ASSERT_TRUE(svc::parse_faults({"notjson"}, out, error));
    EXPECT_EQ(out, std::vector<svc::Fault>{svc::Fault::notjson});
    // One unknown name refuses the list even though http500 is valid, and the error names the
    // culprit.
    EXPECT_FALSE(svc::parse_faults({"http500,timeout"}, out, error));
    EXPECT_NE(error.find("timeout"), std::string::npos);
}

}  // namespace
