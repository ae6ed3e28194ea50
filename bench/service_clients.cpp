// Many clients at once against mihuotong-service (run by bench/service_clients.sh), on one thread of async
// sockets so that the driver itself never makes a client wait:
//   keep-alive   N clients, started evenly over the ramp, each on one connection for the whole run: a search,
//                then another after each answer and a pause. Reports each client's first answer time
//                (from the start of its connect to its first whole answer) and the later answers' times.
//   per-request  N clients, each opening a new connection for every search (Connection: close) until the run
//                ends. Reports each request's time, its connect included.
// Both print p50/p99/max of these and of the connects alone (a connect whose SYN the listen queue dropped
// takes a second or more), the errors by kind, and the kernel's listen queue overflows and drops
// (TcpExtListenOverflows, TcpExtListenDrops: for the whole machine) before and after. Loopback only.
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service_requests.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What every client adds to.
struct Tally {
    std::vector<double> connect_ms;  // every connect, until the connection is made
    std::vector<double> first_ms;    // keep-alive: each client's first answer
    std::vector<double> ms;          // keep-alive: later answers; per-request: every request
    std::map<std::string, long> errors;
    long search_counter = 0;
    void error(const char* phase, const beast::error_code& ec) {
        ++errors[std::string(phase) + ": " + (ec == beast::error::timeout ? "time-out" : ec.message())];
    }
};

struct Run {
    net::io_context& io;
    tcp::endpoint service;
    bool keep_alive;
    Clock::time_point end;
    std::chrono::milliseconds pause;
    std::chrono::seconds limit;  // for a connect, and for an answer to come
    Tally& tally;
};

// One client: a connection (or one per request), requests one after another.
class Client : public std::enable_shared_from_this<Client> {
  public:
    explicit Client(Run& run) : run_(run), stream_(run.io), pause_(run.io) {}

    void start() {
        started_ = Clock::now();
        stream_.expires_after(run_.limit);
        stream_.async_connect(run_.service, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->fail("connect", ec);
                return;
            }
            self->run_.tally.connect_ms.push_back(ms_between(self->started_, Clock::now()));
            self->stream_.socket().set_option(tcp::no_delay(true));
            self->send();
        });
    }

  private:
    void send() {
        req_ = {http::verb::post, "/union/search", 11};
        req_.set(http::field::host, "127.0.0.1");
        req_.set(http::field::content_type, "application/json");
        req_.keep_alive(run_.keep_alive);
        req_.body() = bench::nth_search(run_.tally.search_counter++);
        req_.prepare_payload();
        sent_ = Clock::now();
        stream_.expires_after(run_.limit);
        http::async_write(stream_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->fail("send", ec);
                return;
            }
            self->res_ = {};
            http::async_read(self->stream_, self->buffer_, self->res_,
                             [self](beast::error_code ec, std::size_t) { self->answered(ec); });
        });
    }

    void answered(beast::error_code ec) {
        if (!ec && res_.result() != http::status::ok) {
            ++run_.tally.errors["HTTP " + std::to_string(res_.result_int())];
        } else if (ec) {
            fail("answer", ec);
            return;
        }
        const auto now = Clock::now();
        if (!run_.keep_alive) {
            run_.tally.ms.push_back(ms_between(started_, now));
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream_.close();
            if (now < run_.end) {
                std::make_shared<Client>(run_)->start();
            }
            return;
        }
        if (answers_++ == 0) {
            run_.tally.first_ms.push_back(ms_between(started_, now));
        } else {
            run_.tally.ms.push_back(ms_between(sent_, now));
        }
        if (now + run_.pause >= run_.end) {
            stream_.close();
            return;
        }
        stream_.expires_never();
        pause_.expires_after(run_.pause);
        pause_.async_wait([self = shared_from_this()](beast::error_code) { self->send(); });
    }

    void fail(const char* phase, const beast::error_code& ec) {
        run_.tally.error(
            answers_ == 0 && run_.keep_alive && std::string(phase) != "connect" ? "first answer" : phase, ec);
        stream_.close();
        if (!run_.keep_alive && Clock::now() < run_.end) {
            std::make_shared<Client>(run_)->start();
        }
    }

    Run& run_;
    beast::tcp_stream stream_;
    net::steady_timer pause_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    Clock::time_point started_, sent_;
    long answers_ = 0;
};

// The kernel's TcpExt counters of the listen queue, from the table that nstat and netstat -s read.
std::map<std::string, long> listen_counters() {
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    std::map<std::string, long> out;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0) {
            continue;
        }
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value) {
            if (name == "ListenOverflows" || name == "ListenDrops") {
                out["TcpExt" + name] = std::stol(value);
            }
        }
    }
    return out;
}

void print_times(const char* what, const std::vector<double>& ms) {
    std::printf("%s: %zu, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", what, ms.size(),
                bench::percentile(ms, 0.5), bench::percentile(ms, 0.99), bench::percentile(ms, 1.0));
}

// Each client holds a socket, the service another: both sides need that many descriptors.
void raise_open_file_limit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"many clients at once against mihuotong-service"};
    int port = 0;
    std::string mode = "keep-alive";
    int clients = 1000;
    double seconds = 10;
    long ramp_ms = 1000;
    long pause_ms = 1000;
    long limit_s = 60;
    app.add_option("--port", port, "loopback port of a running service")
        ->required()
        ->check(CLI::Range(1, 65535));
    app.add_option("--mode", mode, "keep-alive or per-request")
        ->check(CLI::IsMember({"keep-alive", "per-request"}))
        ->capture_default_str();
    app.add_option("--clients", clients, "clients at once")
        ->check(CLI::Range(1, 20000))
        ->capture_default_str();
    app.add_option("--seconds", seconds, "length of the run")->capture_default_str();
    app.add_option("--ramp-ms", ramp_ms, "keep-alive: clients start evenly over this time")
        ->capture_default_str();
    app.add_option("--pause-ms", pause_ms, "keep-alive: pause between an answer and the next search")
        ->capture_default_str();
    app.add_option("--limit-s", limit_s, "time limit of a connect and of an answer")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    raise_open_file_limit();

    net::io_context io(1);
    Tally tally;
    const auto t0 = Clock::now();
    Run run{io,
            {net::ip::address_v4::loopback(), static_cast<unsigned short>(port)},
            mode == "keep-alive",
            t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
            std::chrono::milliseconds(pause_ms),
            std::chrono::seconds(limit_s),
            tally};
    const auto before = listen_counters();
    std::vector<std::unique_ptr<net::steady_timer>> starts;
    for (int k = 0; k < clients; ++k) {
        const long offset = run.keep_alive ? ramp_ms * k / clients : 0;
        starts.push_back(std::make_unique<net::steady_timer>(io, t0 + std::chrono::milliseconds(offset)));
        starts.back()->async_wait([&run](beast::error_code) { std::make_shared<Client>(run)->start(); });
    }
    io.run();
    const auto after = listen_counters();

    std::printf("%s, %d clients, %.1f s:\n", mode.c_str(), clients, ms_between(t0, Clock::now()) / 1000);
    if (run.keep_alive) {
        print_times("  connects", tally.connect_ms);
        print_times("  first answers", tally.first_ms);
        print_times("  later answers", tally.ms);
    } else {
        print_times("  connects", tally.connect_ms);
        print_times("  requests (connect + answer)", tally.ms);
    }
    long errors = 0;
    for (const auto& [kind, n] : tally.errors) {
        std::printf("  error %s: %ld\n", kind.c_str(), n);
        errors += n;
    }
    std::printf("  errors: %ld\n", errors);
    for (const auto& [name, n] : after) {
        std::printf("  %s: %ld before, %ld after (+%ld, whole machine)\n", name.c_str(),
                    before.count(name) ? before.at(name) : 0, n,
                    n - (before.count(name) ? before.at(name) : 0));
    }
    return 0;
}
