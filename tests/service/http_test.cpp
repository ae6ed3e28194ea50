// The service's HTTP side as raw clients meet it: many connections at once, the listen queue, requests it
// refuses from their header, 100-continue, pipelining, the ends of hangs and connections, and stopping.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "faults.h"
#include "service_support.h"

using namespace servicetest;

namespace {

// A plain TCP client, so that a test decides exactly what is sent and when. Every read waits at most
// `wait_s`; the socket closes with the object.
class RawClient {
  public:
    explicit RawClient(int port, int wait_s = 30) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{wait_s, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Says the client will send no more, as a client that gives up does; the socket stays open for reading.
    void hang_up() { shutdown(fd_, SHUT_WR); }

    // Reads one whole answer (header and the body its Content-Length announces, none for an answer to HEAD):
    // its status line's code and the body, or status 0 when the connection ended or the wait ran out first.
    // The header stays in header().
    Reply read_answer(bool to_head = false) {
        std::size_t header_end;
        while ((header_end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return {};
            }
        }
        const std::string header = pending_.substr(0, header_end + 4);
        header_ = header;
        std::size_t length = 0;
        const std::size_t cl = lower(header).find("\r\ncontent-length:");
        if (cl != std::string::npos && !to_head) {
            length = std::stoul(header.substr(cl + 17));
        }
        while (pending_.size() < header.size() + length) {
            if (!fill()) {
                return {};
            }
        }
        Reply r;
        r.status = std::stoi(header.substr(9, 3));
        r.body = pending_.substr(header.size(), length);
        pending_.erase(0, header.size() + length);
        return r;
    }
    // Reads until the server closes the connection: true when it did so (cleanly or not) before the wait ran
    // out, with whatever came meanwhile dropped.
    bool closed_by_server() {
        for (;;) {
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                return true;
            }
            if (n < 0) {
                return false;
            }
        }
    }
    const std::string& header() const { return header_; }
    // True when the server has not closed its end: nothing to read, not even an end of stream.
    bool open_now() {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        return pending_.empty() && poll(&p, 1, 0) == 0;
    }

  private:
    static std::string lower(std::string s) {
        for (char& c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }
    bool fill() {
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool connected_ = false;
    std::string pending_;
    std::string header_;
};

std::string http_post(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string http_get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

std::string msg_of(const Reply& r) {
    const rapidjson::Document d = parse(r.body);
    return d.IsObject() ? str(d, "msg") : std::string();
}

int code_of(const Reply& r) {
    const rapidjson::Document d = parse(r.body);
    return d.IsObject() && d.HasMember("code") && d["code"].IsInt() ? d["code"].GetInt() : -1;
}

// The listening socket of this process on `port`: found among the process's descriptors, as the service does
// not show it.
int listening_socket(int port) {
    int found = -1;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && found < 0) {
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            break;
        }
        const int fd = std::atoi(e->d_name);
        int listening = 0;
        socklen_t len = sizeof listening;
        sockaddr_in local{};
        socklen_t local_len = sizeof local;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening == 1 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
            ntohs(local.sin_port) == port) {
            found = fd;
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return found;
}

class ServiceHttp : public ::testing::Test {
  protected:
    svc::ServiceOptions options() const { return small_options(dir_.file("catalogue.sqlite")); }
    TempDir dir_;
};

// 200 connections at once, far more than the service has threads, each kept open: a new client is still
// answered while they are. Idle ones have had their answer and wait for their next request; held ones wait
// for an answer that a hang withholds.
TEST_F(ServiceHttp, ConnectionsKeptOpenDoNotHoldUpANewClient) {
    constexpr int held = 200;
    for (const bool hang : {false, true}) {
        SCOPED_TRACE(hang ? "held by hangs" : "idle after an answer");
        FaultsBegun hangs;
        svc::ServiceOptions o = options();
        o.idle_timeout_ms = 600'000;  // idle ones stay open for the whole test, however slow it runs
        if (hang) {
            o.faults = {svc::Fault::hang};
            o.fault_rate = 1.0;
            o.on_fault = [&hangs](svc::Fault) { hangs.add(); };
        }
        auto s = start(o);
        ASSERT_TRUE(s);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int k = 0; k < held; ++k) {
            clients.push_back(std::make_unique<RawClient>(s->port()));
            ASSERT_TRUE(clients.back()->connected());
            ASSERT_TRUE(clients.back()->send(http_post("/union/search", search_body("jd", "手机"))));
        }
        if (hang) {
            ASSERT_TRUE(hangs.wait_for(held));
        } else {
            for (auto& c : clients) {
                ASSERT_EQ(c->read_answer().status, 200);
            }
        }

        RawClient fresh(s->port());
        ASSERT_TRUE(fresh.send(http_get("/stats")));
        const Reply r = fresh.read_answer();
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(parse(r.body)["connections"].GetUint64(), static_cast<std::uint64_t>(held + 1));
        int open = 0;
        for (auto& c : clients) {
            open += c->open_now() ? 1 : 0;
        }
        EXPECT_EQ(open, held) << "the new client was answered while all of them were open";
    }
}

// A burst of connections waits in the listen queue instead of being dropped: the kernel shows the queue's
// length as the listening socket's TCP_INFO (what ss prints as Send-Q).
TEST_F(ServiceHttp, ListenQueueHoldsABurstOfConnections) {
    auto s = start(options());
    ASSERT_TRUE(s);
    const int fd = listening_socket(s->port());
    ASSERT_GE(fd, 0);
    tcp_info info{};
    socklen_t len = sizeof info;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
    EXPECT_GE(info.tcpi_sacked, 511u) << "the listen backlog";
}

// Requests refused from their header alone: the answer comes at once, while the client still holds the
// connection without sending a byte of the body, and the connection closes after it. The client waits at
// most half the service's read time limit, so an answer that came only when that limit ran out would be
// missed.
TEST_F(ServiceHttp, RequestsRefusedFromTheirHeaderAreAnsweredAtOnce) {
    const std::string search = "POST /union/search HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
        std::string msg;  // what the answer's msg holds
    } cases[] = {
        {"10 MB declared", search + "Content-Length: 10485760\r\n\r\n", 413,
         "超过 " + std::to_string(mihuotong::config::refservice_max_request_bytes) + " 字节的上限"},
        {"one byte over the cap",
         search + "Content-Length: " + std::to_string(mihuotong::config::refservice_max_request_bytes + 1) +
             "\r\n\r\n",
         413, "请求体太大"},
        {"letters", search + "Content-Length: 12abc\r\n\r\n", 400, "Content-Length 无效"},
        {"negative", search + "Content-Length: -1\r\n\r\n", 400, "Content-Length 无效"},
        {"too long for any integer", search + "Content-Length: 99999999999999999999999\r\n\r\n", 400,
         "Content-Length 无效"},
        {"two that differ", search + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400,
         "Content-Length 无效"},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400, "请求不符合 HTTP 格式"},
        {"a header over its cap",
         search + "X-Filler: " + std::string(mihuotong::config::refservice_max_header_bytes, 'x') +
             "\r\n\r\n",
         431, "请求头太大"},
    };
    auto s = start(options());
    ASSERT_TRUE(s);
    const int wait_s = static_cast<int>(mihuotong::config::refservice_read_timeout_ms / 2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(s->port(), wait_s);
        ASSERT_TRUE(client.send(c.request));
        const Reply r = client.read_answer();
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(msg_of(r).find(c.msg), std::string::npos) << r.body;
        EXPECT_EQ(code_of(r), 40001) << r.body;
        EXPECT_TRUE(client.closed_by_server());
    }
    auto c = client_for(*s);
    EXPECT_EQ(get(*c, "/stats").status, 200) << "the service goes on";
}

TEST_F(ServiceHttp, ExchangesOnOneConnection) {
    auto s = start(options());
    ASSERT_TRUE(s);
    const std::string search = search_body("jd", "手机");
    {
        SCOPED_TRACE("100-continue: the body is sent only after the interim answer");
        RawClient c(s->port());
        ASSERT_TRUE(
            c.send("POST /union/search HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                   "Content-Length: " +
                   std::to_string(search.size()) + "\r\n\r\n"));
        EXPECT_EQ(c.read_answer().status, 100);
        ASSERT_TRUE(c.send(search));
        const Reply r = c.read_answer();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(code_of(r), 0) << r.body;
    }
    {
        SCOPED_TRACE("pipelined: three requests in one write, three answers in order");
        RawClient c(s->port());
        ASSERT_TRUE(c.send(http_get("/stats") + http_post("/union/search", search) + http_get("/no/such")));
        EXPECT_EQ(c.read_answer().status, 200);
        EXPECT_EQ(code_of(c.read_answer()), 0);
        EXPECT_EQ(c.read_answer().status, 404);
        EXPECT_TRUE(c.open_now()) << "kept alive";
    }
    for (const std::string& request : {http_get("/stats", "Connection: close\r\n"),
                                       std::string("GET /stats HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")}) {
        SCOPED_TRACE("not kept alive: " + request.substr(0, request.find("\r\n\r\n")));
        RawClient c(s->port());
        ASSERT_TRUE(c.send(request));
        EXPECT_EQ(c.read_answer().status, 200);
        EXPECT_TRUE(c.closed_by_server());
    }
}

// HEAD answers as GET does, header for header, without the body; a look at a purchase link is no click.
TEST_F(ServiceHttp, HeadAnswersWithTheHeaderOfGet) {
    auto s = start(options());
    ASSERT_TRUE(s);
    auto c = client_for(*s);
    const rapidjson::Document found = parse(post(*c, "/union/search", search_body("jd", "手机")).body);
    ASSERT_TRUE(found.IsObject() && found["data"].IsArray() && !found["data"].Empty());
    const rapidjson::Value& item = found["data"][0];
    const std::string link =
        str(parse(post(*c, "/union/convert", convert_body("jd", json_text(item["goodsId"]))).body)["data"],
            "url");
    const std::size_t base = s->base_url().size();
    const auto clicks = [&] { return parse(get(*c, "/stats").body)["clicks"].GetUint64(); };
    const struct {
        const char* what;
        std::string path;
        int status;
    } cases[] = {
        {"purchase link", link.substr(base), 200},
        {"thumbnail", str(item, "goodsThumbUrl").substr(base), 200},
        {"missing goods", "/go/jd/1?pub=" + std::string(mihuotong::config::pub_id), 404},
        {"missing picture", "/img/999999999.png", 404},
        {"no such path", "/no/such", 404},
        {"a POST route", "/union/search", 404},
    };
    const std::uint64_t clicks_before = clicks();
    RawClient raw(s->port());
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(raw.send("HEAD " + k.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const Reply head = raw.read_answer(true);
        const std::string head_header = raw.header();
        // Sent right after the answer to HEAD: a body after that header would be read as this answer.
        ASSERT_TRUE(raw.send(http_get(k.path)));
        const Reply got = raw.read_answer();
        EXPECT_EQ(head.status, k.status);
        EXPECT_EQ(got.status, k.status);
        EXPECT_EQ(head_header, raw.header());
        EXPECT_NE(head_header.find("Content-Length: " + std::to_string(got.body.size()) + "\r\n"),
                  std::string::npos)
            << head_header;
        EXPECT_FALSE(got.body.empty());
    }
    EXPECT_TRUE(raw.open_now()) << "kept alive, nothing more sent";
    EXPECT_EQ(clicks(), clicks_before + 1) << "the GET of the purchase link only";
}

TEST_F(ServiceHttp, IdleConnectionIsClosedAfterTheIdleTimeout) {
    svc::ServiceOptions o = options();
    o.idle_timeout_ms = 100;
    auto s = start(o);
    ASSERT_TRUE(s);
    RawClient c(s->port());
    ASSERT_TRUE(c.send(http_get("/stats")));
    EXPECT_EQ(c.read_answer().status, 200);
    EXPECT_TRUE(c.closed_by_server());
}

// A hang holds its answer until the client hangs up: the service then closes its end at once, far within
// the hang's own time.
TEST_F(ServiceHttp, HangEndsWhenTheClientHangsUp) {
    FaultsBegun hangs;
    svc::ServiceOptions o = options();
    o.faults = {svc::Fault::hang};
    o.fault_rate = 1.0;
    o.on_fault = [&hangs](svc::Fault) { hangs.add(); };
    auto s = start(o);
    ASSERT_TRUE(s);
    RawClient c(s->port(), static_cast<int>(mihuotong::config::refservice_hang_ms / 10'000));
    ASSERT_TRUE(c.send(http_post("/union/search", search_body("jd", "手机"))));
    ASSERT_TRUE(hangs.wait_for(1));
    c.hang_up();
    EXPECT_TRUE(c.closed_by_server());
}

// A stop ends what each connection waits for: latency with a 503, a hang and an idle connection by closing.
// The clients wait far less than the latency or the hang would last.
TEST_F(ServiceHttp, StopEndsLatencyHangsAndIdleConnections) {
    const struct {
        const char* what;
        svc::Fault fault;
        long latency_ms;
        int status;  // 0: closed without an answer
    } cases[] = {
        {"latency", svc::Fault::http500, mihuotong::config::refservice_max_latency_ms, 503},
        {"hang", svc::Fault::hang, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultsBegun held;
        svc::ServiceOptions o = options();
        o.faults = {c.fault};
        o.fault_rate = 1.0;
        o.latency_ms = c.latency_ms;
        o.idle_timeout_ms = 600'000;
        o.on_fault = [&held](svc::Fault) { held.add(); };
        auto s = start(o);
        ASSERT_TRUE(s);
        RawClient idle(s->port()), waiting(s->port());
        ASSERT_TRUE(idle.send(http_get("/stats")));
        ASSERT_EQ(idle.read_answer().status, 200);
        ASSERT_TRUE(waiting.send(http_post("/union/search", search_body("jd", "手机"))));
        ASSERT_TRUE(held.wait_for(1));
        std::thread stopping([&s] { s.reset(); });
        const Reply r = waiting.read_answer();
        EXPECT_EQ(r.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(msg_of(r), "服务正在停止");
        }
        EXPECT_TRUE(waiting.closed_by_server());
        EXPECT_TRUE(idle.closed_by_server());
        stopping.join();
    }
}

}  // namespace
