#include "server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "mihuotong/config.h"
#include "protocol.h"

namespace mihuotong::service {

namespace {

using Clock = std::chrono::steady_clock;

// httplib hands every accepted connection to its task queue once, so counting there counts connections.
class CountingPool : public httplib::TaskQueue {
  public:
    CountingPool(std::size_t threads, std::atomic<std::uint64_t>& accepted)
        : pool_(threads), accepted_(accepted) {}
    void enqueue(std::function<void()> fn) override {
        ++accepted_;
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    std::atomic<std::uint64_t>& accepted_;
};

// The socket of a request, for the faults that act on the connection itself: Linux only, as the lookup reads
// /proc and the hang-up test needs POLLRDHUP. httplib does not show handlers their socket, so the
// connection's two addresses pick it out among the descriptors listed in /proc/self/fd; the descriptor stays
// open while its handler runs, so the match cannot go stale meanwhile. Elsewhere there is no socket (-1): a
// "hang" then lasts until the service stops or its time runs out, and a "reset" closes the connection after a
// 500 instead of aborting it.
#ifdef __linux__
std::string address_text(const sockaddr_storage& a) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
    } else if (a.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
    }
    return buf;
}

int port_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    }
    if (a.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    }
    return -1;
}

int linux_request_socket(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int found = -1;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) {
            continue;
        }
        if (port_of(local) == req.local_port && port_of(peer) == req.remote_port &&
            address_text(peer) == req.remote_addr) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// Waits up to `ms` for the client at the other end of `fd` to hang up.
bool linux_peer_closed(int fd, int ms) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
#else
int linux_request_socket(const httplib::Request&) {
    return -1;
}
bool linux_peer_closed(int, int) {
    return false;
}
#endif

// Disconnecting a TCP socket with AF_UNSPEC aborts it: the peer receives RST instead of an answer.
void reset_connection(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    connect(fd, &unspec, sizeof unspec);
}

std::string stats_key(const std::string& path) {
    for (const char* exact : {"/union/search", "/union/convert", "/union/jingxuan", "/stats"}) {
        if (path == exact) {
            return exact;
        }
    }
    for (const char* prefix : {"/go/", "/img/"}) {
        if (path.rfind(prefix, 0) == 0) {
            return std::string(prefix, std::strlen(prefix) - 1);
        }
    }
    return "other";
}

}  // namespace

bool parse_listen_address(const std::string& text, std::string& host, int& port, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "listen address must be HOST:PORT, such as 127.0.0.1:18600, not \"" + text + "\"";
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string digits = text.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) > 65535) {
        error = "listen port must be a number from 0 to 65535, not \"" + digits + "\"";
        return false;
    }
    port = std::stoi(digits);
    return true;
}

struct Service::Impl {
    ServiceOptions options;
    std::unique_ptr<Catalogue> catalogue;
    std::unique_ptr<Protocol> protocol;
    std::unique_ptr<FaultPlan> faults;
    httplib::Server server;
    int port = 0;
    std::string base_url;
    std::thread thread;
    bool started = false;
    std::atomic<bool> listen_returned{false};
    Clock::time_point start_time = Clock::now();

    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stopping = false;

    std::atomic<std::uint64_t> connections{0};
    mutable std::mutex stats_mutex;
    std::map<std::string, std::uint64_t> requests;
    std::map<std::string, std::uint64_t> faults_met;

    // Sleeps up to `ms`; true when the service began stopping meanwhile.
    bool wait_or_stop(long ms) {
        std::unique_lock<std::mutex> lock(stop_mutex);
        return stop_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    bool is_stopping() {
        std::lock_guard<std::mutex> lock(stop_mutex);
        return stopping;
    }

    void count(std::map<std::string, std::uint64_t>& counters, const std::string& key) {
        std::lock_guard<std::mutex> lock(stats_mutex);
        ++counters[key];
    }

    // A hang lasts until the client gives up (its socket closes), the service stops, or a long time passes.
    void hang(const httplib::Request& req) {
        const int fd = linux_request_socket(req);
        const auto until = Clock::now() + std::chrono::milliseconds(config::refservice_hang_ms);
        while (Clock::now() < until && !wait_or_stop(0)) {
            if (fd >= 0 ? linux_peer_closed(fd, 100) : wait_or_stop(100)) {
                return;
            }
        }
    }

    void send(httplib::Response& res, const Answer& a) {
        res.status = a.status;
        res.set_content(a.body, a.content_type.c_str());
    }

    void protocol_route(const httplib::Request& req, httplib::Response& res,
                        Answer (Protocol::*fn)(const std::string&)) {
        const Fault fault = faults->next();
        if (fault != Fault::none) {
            count(faults_met, fault_name(fault));
            if (options.on_fault) {
                options.on_fault(fault);
            }
        }
        if (options.latency_ms > 0 && wait_or_stop(options.latency_ms)) {
            send(res, error_answer(code_internal, "服务正在停止", 503));
            return;
        }
        switch (fault) {
            case Fault::reset: {
                const int fd = linux_request_socket(req);
                if (fd >= 0) {
                    reset_connection(fd);
                }
                res.status = 500;
                res.set_header("Connection", "close");
                return;
            }
            case Fault::hang:
                hang(req);
                break;
            case Fault::notjson:
                res.status = 200;
                res.set_content(
                    "<html><head><title>502 Bad "
                    "Gateway</title></head><body>服务繁忙，请稍后再试</body></html>",
                    "text/html; charset=utf-8");
                return;
            default:
                break;
        }
        Answer a = ((*protocol).*fn)(req.body);
        if (fault == Fault::http500) {
            a.status = 500;
        }
        send(res, a);
    }

    void delayed(const std::function<Answer()>& make, httplib::Response& res) {
        if (options.latency_ms > 0 && wait_or_stop(options.latency_ms)) {
            send(res, error_answer(code_internal, "服务正在停止", 503));
            return;
        }
        send(res, make());
    }

    void routes() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            count(requests, stats_key(req.path));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const std::pair<const char*, Answer (Protocol::*)(const std::string&)> union_paths[] = {
            {"/union/search", &Protocol::search},
            {"/union/convert", &Protocol::convert},
            {"/union/jingxuan", &Protocol::jingxuan},
        };
        for (const auto& [path, fn] : union_paths) {
            server.Post(path, [this, fn = fn](const httplib::Request& req, httplib::Response& res) {
                protocol_route(req, res, fn);
            });
        }
        server.Get(R"(/go/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            delayed(
                [&] {
                    return protocol->product_page(req.matches[1], req.matches[2], req.get_param_value("pub"));
                },
                res);
        });
        server.Get(R"(/img/([0-9]{1,12})\.([a-z]{1,8}))", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
            delayed([&] { return protocol->image(std::stoll(req.matches[1]), req.matches[2]); }, res);
        });
        server.Get("/stats", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(stats_json(), "application/json; charset=utf-8");
        });
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) {
                // A client shows this msg to its user: a refused size says what the limit is.
                const std::string msg =
                    res.status == 413
                        ? "请求体太大：超过 " + std::to_string(config::refservice_max_request_bytes) +
                              " 字节的上限"
                        : "没有这个接口或请求无效（HTTP " + std::to_string(res.status) + "）";
                const Answer a = error_answer(code_bad_request, msg, res.status);
                res.set_content(a.body, a.content_type.c_str());
            }
        });
        server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            const Answer a = error_answer(code_internal, "服务器内部错误", 500);
            res.status = 500;
            res.set_content(a.body, a.content_type.c_str());
        });
    }

    std::string stats_json() const {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        std::lock_guard<std::mutex> lock(stats_mutex);
        std::uint64_t total = 0;
        w.StartObject();
        w.Key("uptime_ms");
        w.Int64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_time).count());
        w.Key("connections");
        w.Uint64(connections.load());
        w.Key("requests");
        w.StartObject();
        for (const auto& [path, n] : requests) {
            w.Key(path.c_str());
            w.Uint64(n);
            total += n;
        }
        w.EndObject();
        w.Key("requests_total");
        w.Uint64(total);
        w.Key("faults");
        w.StartObject();
        for (const auto& [kind, n] : faults_met) {
            w.Key(kind.c_str());
            w.Uint64(n);
        }
        w.EndObject();
        w.Key("clicks");
        w.Uint64(protocol->clicks());
        w.EndObject();
        return std::string(buf.GetString(), buf.GetSize());
    }
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
    if (!impl_->started) {
        start();  // so that stop() can close the bound socket the usual way
    }
    stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

std::unique_ptr<Service> Service::create(const ServiceOptions& options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;

    httplib::Server& s = impl->server;
    Impl* raw = impl.get();
    const std::size_t threads = static_cast<std::size_t>(std::max(1, options.threads));
    s.new_task_queue = [raw, threads] { return new CountingPool(threads, raw->connections); };
    // One platform's page is 21 requests on one connection; without TCP_NODELAY each reused request would
    // wait for a delayed ACK. httplib's default options add SO_REUSEPORT, which lets a second service share a
    // taken port silently.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_keep_alive_max_count(config::refservice_keep_alive_max_requests);
    s.set_keep_alive_timeout(config::refservice_keep_alive_timeout_s);
    s.set_tcp_nodelay(true);
    s.set_payload_max_length(config::refservice_max_request_bytes);
    s.set_read_timeout(std::chrono::milliseconds(config::refservice_read_timeout_ms));
    s.set_write_timeout(std::chrono::milliseconds(config::refservice_read_timeout_ms));

    errno = 0;
    bool bound;
    if (options.port == 0) {
        impl->port = s.bind_to_any_port(options.host);
        bound = impl->port > 0;
    } else {
        impl->port = options.port;
        bound = s.bind_to_port(options.host, options.port);
    }
    if (!bound) {
        const int e = errno;
        error = "无法监听 " + options.host + ":" + std::to_string(options.port) +
                (e == EADDRINUSE ? "：端口已被占用 (address already in use)"
                                 : std::string("：") + (e != 0 ? std::strerror(e) : "cannot bind"));
        return nullptr;
    }
    const bool v6 = options.host.find(':') != std::string::npos;
    impl->base_url =
        "http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(impl->port);

    // The port is bound before the catalogue is filled, so a taken port is reported at once. From here on the
    // Service owns the bound socket and its destructor closes it, also when the catalogue cannot be opened.
    std::unique_ptr<Service> service(new Service(std::move(impl)));
    Impl& im = *service->impl_;
    im.catalogue = Catalogue::open(options.catalogue, error);
    if (!im.catalogue) {
        return nullptr;
    }
    im.faults = std::make_unique<FaultPlan>(options.fault_rate, options.faults, options.fault_seed);
    std::set<std::string> publishers(options.publishers.begin(), options.publishers.end());
    publishers.insert(config::pub_id);
    im.protocol = std::make_unique<Protocol>(*im.catalogue, std::move(publishers), im.base_url);
    im.routes();
    return service;
}

void Service::start() {
    if (impl_->started) {
        return;
    }
    impl_->started = true;
    impl_->thread = std::thread([this] {
        impl_->server.listen_after_bind();
        impl_->listen_returned = true;
    });
    // httplib's stop() does nothing before the server runs; wait so that a stop right after start is not
    // lost.
    while (!impl_->server.is_running() && !impl_->listen_returned) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Service::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->stop_mutex);
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server.stop();
}

int Service::port() const {
    return impl_->port;
}
const std::string& Service::base_url() const {
    return impl_->base_url;
}
Catalogue& Service::catalogue() {
    return *impl_->catalogue;
}
std::string Service::stats_json() const {
    return impl_->stats_json();
}

}  // namespace mihuotong::service
