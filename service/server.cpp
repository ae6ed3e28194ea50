#include "server.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/version.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gateway/backend.h"
#include "gateway/upstream.h"
#include "mihuotong/config.h"
#include "protocol.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Accepting, reading, writing and timers: little work each, so one thread serves every connection; the
// catalogue's work runs on the worker threads (ServiceOptions::threads). A second I/O thread served a
// thousand clients no better, and its hand-offs woke a sleeping thread on the way to every answer, which
// added a third of a millisecond to each request of a batch conversion (bench/convert_text.sh).
constexpr int io_threads = 1;
// A burst of new connections waits here rather than being dropped; the kernel takes at most
// net.core.somaxconn of it (4096 since Linux 5.4).
constexpr int listen_backlog = 4096;
// When accepting fails (no descriptor left), the next try waits this long instead of spinning.
constexpr milliseconds accept_retry_delay{50};

std::string stats_key(std::string_view path) {
    for (const char* exact : {"/union/search", "/union/convert", "/union/jingxuan", "/stats"}) {
        if (path == exact) {
            return exact;
        }
    }
    for (std::string_view prefix : {"/go/", "/img/"}) {
        if (path.substr(0, prefix.size()) == prefix) {
            return std::string(prefix.substr(0, prefix.size() - 1));
        }
    }
    return "other";
}

// The value of the query parameter `name`, decoded; empty when it is not there.
std::string query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (url_decode(pair.substr(0, eq), true) == name) {
            return eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1), true);
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return {};
}

// "/go/SOURCE/GOODS": the two segments, decoded.
bool purchase_path(std::string_view path, std::string& source, std::string& goods) {
    constexpr std::string_view prefix = "/go/";
    if (path.substr(0, prefix.size()) != prefix) {
        return false;
    }
    path.remove_prefix(prefix.size());
    const std::size_t slash = path.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == path.size() ||
        path.find('/', slash + 1) != std::string_view::npos) {
        return false;
    }
    source = url_decode(path.substr(0, slash), false);
    goods = url_decode(path.substr(slash + 1), false);
    return true;
}

// "/img/ID.EXT": up to 12 digits and up to 8 lower-case letters.
bool image_path(std::string_view path, std::int64_t& id, std::string& extension) {
    constexpr std::string_view prefix = "/img/";
    if (path.substr(0, prefix.size()) != prefix) {
        return false;
    }
    path.remove_prefix(prefix.size());
    const std::size_t dot = path.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 12 || dot + 1 == path.size() ||
        path.size() - dot - 1 > 8) {
        return false;
    }
    const std::string_view digits = path.substr(0, dot), ext = path.substr(dot + 1);
    const auto is = [](std::string_view s, char lo, char hi) {
        return std::all_of(s.begin(), s.end(), [=](char c) { return c >= lo && c <= hi; });
    };
    if (!is(digits, '0', '9') || !is(ext, 'a', 'z')) {
        return false;
    }
    id = std::stoll(std::string(digits));
    extension = std::string(ext);
    return true;
}

// Refusals of a request that could not be read: what the client is told, by the parser's complaint. Empty
// for the ends of a read that deserve no answer (the client left, the time ran out).
struct Refusal {
    http::status status;
    std::string msg;
};

std::optional<Refusal> refusal_of(const beast::error_code& ec) {
    if (ec == http::error::body_limit) {
        // A client shows this msg to its user: a refused size says what the limit is.
        return Refusal{
            http::status::payload_too_large,
            "请求体太大：超过 " + std::to_string(config::refservice_max_request_bytes) + " 字节的上限"};
    }
    if (ec == http::error::header_limit) {
        return Refusal{http::status::request_header_fields_too_large, "请求头太大"};
    }
    // Boost 1.83 (Debian 13) tells two Content-Lengths that differ apart; 1.74 (Debian 12) calls them bad.
#if BOOST_VERSION >= 108300
    const bool two_lengths = ec == http::error::multiple_content_length;
#else
    const bool two_lengths = false;
#endif
    if (ec == http::error::bad_content_length || two_lengths) {
        return Refusal{http::status::bad_request, "请求头 Content-Length 无效"};
    }
    for (http::error e : {http::error::bad_line_ending, http::error::bad_method, http::error::bad_target,
                          http::error::bad_version, http::error::bad_field, http::error::bad_value,
                          http::error::bad_transfer_encoding, http::error::bad_chunk,
                          http::error::bad_chunk_extension, http::error::bad_obs_fold}) {
        if (ec == e) {
            return Refusal{http::status::bad_request, "请求不符合 HTTP 格式"};
        }
    }
    return std::nullopt;
}

}  // namespace

class Connection;

struct Service::Impl {
    explicit Impl(const ServiceOptions& o)
        : options(o), workers(static_cast<std::size_t>(std::max(1, o.threads))) {}

    ServiceOptions options;
    std::unique_ptr<Catalogue> catalogue;
    std::unique_ptr<Protocol> protocol;
    std::unique_ptr<FaultPlan> faults;
    // By platform index; a platform without one is answered from the catalogue.
    std::map<int, std::unique_ptr<Backend>> backends;
    std::unique_ptr<Backend> catalogue_backend;
    Backend& backend_for(int platform) {
        const auto it = backends.find(platform);
        return it == backends.end() ? *catalogue_backend : *it->second;
    }
    std::unique_ptr<PerMinute> client_searches;
    int port = 0;
    std::string base_url;
    Clock::time_point start_time = Clock::now();

    std::atomic<std::uint64_t> connections{0};
    mutable std::mutex stats_mutex;
    std::map<std::string, std::uint64_t> requests;
    std::map<std::string, std::uint64_t> faults_met;

    // The open connections, so that a stop reaches each. A connection registers itself only while the
    // service is not stopping, under the same lock, so none slips past a stop.
    std::mutex connections_mutex;
    bool stopping = false;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;

    // Declared after everything their handlers use, so that they go first.
    net::io_context io{io_threads};
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer accept_retry{acceptor.get_executor()};
    bool accept_failing = false;  // on the acceptor's strand: the last accept failed, and was logged
    net::thread_pool workers;
    std::vector<std::thread> threads;
    bool started = false;

    void log(const std::string& text) const {
        if (options.log) {
            options.log(text);
        }
    }

    void count(std::map<std::string, std::uint64_t>& counters, const std::string& key) {
        std::lock_guard<std::mutex> lock(stats_mutex);
        ++counters[key];
    }

    bool listen(std::string& error);
    bool make_backends(std::string& error);
    void accept();
    void begin(tcp::socket socket);
    void run_io();
    std::string stats_json() const;
};

// What an answer held by latency becomes when the service stops.
Answer stopping_answer() {
    return error_answer(code_internal, "服务正在停止", 503);
}

// One client connection, from accept to close. Everything it does runs on its own strand, so it needs no
// lock of its own; the catalogue's work goes to the service's workers and its answer comes back here.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Service::Impl& service, tcp::socket socket)
        : service_(service), stream_(std::move(socket)), timer_(stream_.get_executor()) {}
    ~Connection() {
        std::lock_guard<std::mutex> lock(service_.connections_mutex);
        service_.open.erase(this);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    net::any_io_executor executor() { return stream_.get_executor(); }

    void begin() {
        beast::error_code ignored;
        // A batch conversion sends one small request after another: without this each waits for a delayed
        // ACK.
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        const tcp::endpoint peer = stream_.socket().remote_endpoint(ignored);
        client_ = ignored ? std::string() : peer.address().to_string();
        await_request();
    }

    // The service stops: an answer held by latency becomes a 503, whatever waits on the client ends, and
    // an answer under way is the connection's last.
    void stop() {
        stopping_ = true;
        timer_.cancel();
        if (state_ != State::busy && state_ != State::writing) {
            stream_.close();
        }
    }

  private:
    enum class State { reading, busy, writing, draining };

    // Waits for the next request as long as a connection may stay idle.
    void await_request() {
        if (stopping_) {
            stream_.close();
            return;
        }
        state_ = State::reading;
        parser_.emplace();
        parser_->body_limit(config::refservice_max_request_bytes);
        if (buffer_.size() > 0) {  // the next request came along with the last one
            read_header();
            return;
        }
        stream_.expires_after(milliseconds(service_.options.idle_timeout_ms));
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) {
                                        self->stream_.close();
                                        return;
                                    }
                                    self->buffer_.commit(n);
                                    self->read_header();
                                });
    }

    // The header, then the body, within the read time limit. A declared body over the cap is refused as soon
    // as the header says so.
    void read_header() {
        stream_.expires_after(milliseconds(config::refservice_read_timeout_ms));
        http::async_read_header(
            stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->read_failed(ec);
                } else if (self->parser_->is_done()) {
                    self->route();
                } else if (beast::iequals(self->parser_->get()[http::field::expect], "100-continue")) {
                    self->continue_body();
                } else {
                    self->read_body();
                }
            });
    }

    // libcurl waits a second for this before it sends a body of more than a kilobyte or so.
    void continue_body() {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        net::async_write(stream_, net::buffer(interim, sizeof interim - 1),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 self->stream_.close();
                                 return;
                             }
                             self->read_body();
                         });
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 self->read_failed(ec);
                             } else {
                                 self->route();
                             }
                         });
    }

    void read_failed(const beast::error_code& ec) {
        const std::optional<Refusal> refusal = refusal_of(ec);
        if (!refusal) {
            stream_.close();
            return;
        }
        keep_alive_ = false;
        head_ = false;
        version_ = parser_->get().version() == 10 ? 10 : 11;
        answer(error_answer(code_bad_request, refusal->msg, static_cast<int>(refusal->status)));
    }

    void route() {
        state_ = State::busy;
        http::request<http::string_body>& req = parser_->get();
        keep_alive_ = req.keep_alive();
        version_ = req.version() == 10 ? 10 : 11;
        head_ = req.method() == http::verb::head;
        const std::string_view target(req.target().data(), req.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        const std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : "";
        service_.count(service_.requests, stats_key(path));

        Protocol& protocol = *service_.protocol;
        if (req.method() == http::verb::post) {
            const std::pair<const char*, CallKind> union_paths[] = {
                {"/union/search", CallKind::search},
                {"/union/convert", CallKind::convert},
                {"/union/jingxuan", CallKind::featured},
            };
            for (const auto& [name, kind] : union_paths) {
                if (path == name) {
                    protocol_request(kind, std::move(req.body()));
                    return;
                }
            }
        } else if (req.method() == http::verb::get || head_) {
            std::string source, goods, extension;
            std::int64_t image = 0;
            if (path == "/stats") {
                Answer a;
                a.body = service_.stats_json();
                answer(std::move(a));
                return;
            }
            if (purchase_path(path, source, goods)) {
                const std::string pub = query_value(query, "pub");
                // A look at the page's header (a link checker, a chat's preview) is no visit.
                const bool visit = !head_;
                after_latency([this, &protocol, source, goods, pub, visit] {
                    in_worker([&protocol, source, goods, pub, visit] {
                        return protocol.product_page(source, goods, pub, visit);
                    });
                });
                return;
            }
            if (image_path(path, image, extension)) {
                after_latency([this, &protocol, image, extension] {
                    in_worker([&protocol, image, extension] { return protocol.image(image, extension); });
                });
                return;
            }
        }
        answer(error_answer(code_bad_request, "没有这个接口或请求无效（HTTP 404）", 404));
    }

    void protocol_request(CallKind kind, std::string body) {
        const Fault fault = service_.faults->next();
        if (fault != Fault::none) {
            service_.count(service_.faults_met, fault_name(fault));
            if (service_.options.on_fault) {
                service_.options.on_fault(fault);
            }
        }
        if (fault == Fault::none || fault == Fault::http500) {
            // The protocol's answers change nothing, so they are made at once and held until the latency,
            // counted from the request's arrival, has passed: an answer leaves after the latency, not after
            // the latency plus the trip to a worker and back.
            const Clock::time_point due = Clock::now() + milliseconds(service_.options.latency_ms);
            const bool as_500 = fault == Fault::http500;
            ProtocolCall call;
            Answer refused;
            if (!service_.protocol->read(body, kind, call, refused)) {
                reply_at(due, as_500)(std::move(refused));
                return;
            }
            call.client = client_;
            service_.backend_for(call.platform_index).handle(std::move(call), reply_at(due, as_500));
            return;
        }
        after_latency([this, fault] {
            switch (fault) {
                case Fault::reset:
                    reset();
                    return;
                case Fault::hang:
                    hang();
                    return;
                case Fault::notjson: {
                    Answer a;
                    a.content_type = "text/html; charset=utf-8";
                    a.body =
                        "<html><head><title>502 Bad "
                        "Gateway</title></head><body>服务繁忙，请稍后再试</body></html>";
                    answer(std::move(a));
                    return;
                }
                default:
                    return;
            }
        });
    }

    // Runs `then` once the service's latency has passed; a stop meanwhile answers 503 instead.
    template <typename Then>
    void after_latency(Then then) {
        at(Clock::now() + milliseconds(service_.options.latency_ms), std::move(then));
    }

    // Runs `then` at `due`, at once when that has passed; a stop before then answers 503 instead.
    template <typename Then>
    void at(Clock::time_point due, Then then) {
        if (Clock::now() >= due) {
            then();
            return;
        }
        if (stopping_) {
            answer(stopping_answer());
            return;
        }
        timer_.expires_at(due);
        timer_.async_wait([self = shared_from_this(), then = std::move(then)](beast::error_code) mutable {
            if (self->stopping_) {
                self->answer(stopping_answer());
                return;
            }
            then();
        });
    }

    // Makes the answer on a worker thread and writes it from here, not before `due`. Until it comes back the
    // service's threads keep running, stop or not.
    template <typename Make>
    void in_worker(Make make, Clock::time_point due = {}) {
        // An executor that tracks outstanding work is what keeps io_context::run from returning meanwhile.
        net::post(service_.workers, [self = shared_from_this(), make = std::move(make), ex = executor(), due,
                                     work = net::prefer(service_.io.get_executor(),
                                                        net::execution::outstanding_work.tracked)]() mutable {
            Answer a;
            try {
                a = make();
            } catch (...) {
                a = error_answer(code_internal, "服务器内部错误", 500);
            }
            net::post(ex, [self = std::move(self), a = std::move(a), due]() mutable {
                Connection& c = *self;
                c.at(due,
                     [self = std::move(self), a = std::move(a)]() mutable { self->answer(std::move(a)); });
            });
        });
    }

    // What a backend answers with, from any thread: the answer comes back to this connection's strand and
    // leaves at `due`.
    Reply reply_at(Clock::time_point due, bool as_500) {
        return [self = shared_from_this(), ex = executor(), due, as_500,
                work = net::prefer(service_.io.get_executor(), net::execution::outstanding_work.tracked)](
                   Answer a) mutable {
            if (as_500) {
                a.status = 500;
            }
            net::post(ex, [self = std::move(self), a = std::move(a), due]() mutable {
                Connection& c = *self;
                c.at(due,
                     [self = std::move(self), a = std::move(a)]() mutable { self->answer(std::move(a)); });
            });
        };
    }

    void answer(Answer a) {
        state_ = State::writing;
        response_ = {};
        response_.version(version_);
        response_.result(static_cast<unsigned>(a.status));
        response_.set(http::field::content_type, a.content_type);
        response_.body() = std::move(a.body);
        response_.keep_alive(keep_alive_ && !stopping_ &&
                             served_ + 1 < config::refservice_keep_alive_max_requests);
        response_.prepare_payload();
        if (head_) {
            // The header of the GET answer, Content-Length included, without its body.
            response_.body().clear();
        }
        stream_.expires_after(milliseconds(config::refservice_read_timeout_ms));
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->stream_.close();
                return;
            }
            ++self->served_;
            if (self->response_.keep_alive()) {
                self->await_request();
            } else {
                self->close_after_answer();
            }
        });
    }

    // The answer has gone; what the client still sends (the rest of a refused body) is read and dropped until
    // it hangs up or the read time limit passes, so that closing with unread input does not reset the
    // connection before the client has read the answer.
    void close_after_answer() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (stopping_) {
            stream_.close();
            return;
        }
        stream_.expires_after(milliseconds(config::refservice_read_timeout_ms));
        drain();
    }

    // The "hang" fault: no answer until the client hangs up, the service stops or refservice_hang_ms passes.
    // What the client sends meanwhile is dropped.
    void hang() {
        stream_.expires_after(milliseconds(config::refservice_hang_ms));
        drain();
    }

    void drain() {
        state_ = State::draining;
        stream_.async_read_some(net::buffer(scrap_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        self->stream_.close();
                                        return;
                                    }
                                    self->drain();
                                });
    }

    // The "reset" fault: closing with a zero linger time aborts the connection, so the client gets RST
    // instead of an answer.
    void reset() {
        beast::error_code ignored;
        stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
        stream_.close();
    }

    Service::Impl& service_;
    beast::tcp_stream stream_;
    net::steady_timer timer_;  // latency
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::array<char, 4096> scrap_{};
    State state_ = State::reading;
    bool stopping_ = false;
    bool keep_alive_ = true;
    bool head_ = false;  // the request being answered is a HEAD
    unsigned version_ = 11;
    std::size_t served_ = 0;
    std::string client_;  // the peer's address
};

bool Service::Impl::listen(std::string& error) {
    const std::string where = options.host + ":" + std::to_string(options.port);
    beast::error_code ec;
    tcp::endpoint endpoint;
    const net::ip::address address = net::ip::make_address(options.host, ec);
    if (!ec) {
        endpoint = {address, static_cast<unsigned short>(options.port)};
    } else {
        tcp::resolver resolver(io);
        const auto found = resolver.resolve(options.host, std::to_string(options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec || found.empty()) {
            error = "无法监听 " + where + "：找不到主机 " + options.host + "（" + ec.message() + "）";
            return false;
        }
        endpoint = found.begin()->endpoint();
    }
    // SO_REUSEADDR lets a restarted service bind while the last one's connections linger in TIME_WAIT; no
    // SO_REUSEPORT, which would let a second service share a taken port silently.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(listen_backlog, ec);
    }
    if (ec) {
        error = "无法监听 " + where +
                (ec == net::error::address_in_use ? "：端口已被占用 (address already in use)"
                                                  : "（" + ec.message() + "）");
        return false;
    }
    port = acceptor.local_endpoint().port();
    return true;
}

void Service::Impl::accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) {
            return;
        }
        if (ec) {
            if (!accept_failing) {
                log("无法接受新连接（" + ec.message() + "），稍后重试");
                accept_failing = true;
            }
            accept_retry.expires_after(accept_retry_delay);
            accept_retry.async_wait([this](beast::error_code e) {
                if (!e) {
                    accept();
                }
            });
            return;
        }
        accept_failing = false;
        ++connections;
        begin(std::move(socket));
        accept();
    });
}

void Service::Impl::begin(tcp::socket socket) {
    auto c = std::make_shared<Connection>(*this, std::move(socket));
    {
        std::lock_guard<std::mutex> lock(connections_mutex);
        if (stopping) {
            return;
        }
        open.emplace(c.get(), c);
    }
    net::dispatch(c->executor(), [c] { c->begin(); });
}

// A handler that throws ends its connection, never the thread.
void Service::Impl::run_io() {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            log(std::string("处理连接时出错：") + e.what());
        }
    }
}

std::string Service::Impl::stats_json() const {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    std::lock_guard<std::mutex> lock(stats_mutex);
    std::uint64_t total = 0;
    w.StartObject();
    w.Key("uptime_ms");
    w.Int64(std::chrono::duration_cast<milliseconds>(Clock::now() - start_time).count());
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

bool parse_listen_address(const std::string& text, std::string& host, int& port, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "监听地址须为 主机:端口，例如 127.0.0.1:18600，而不是“" + text + "”";
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string digits = text.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) > 65535) {
        error = "监听端口须为 0 到 65535 之间的整数，而不是“" + digits + "”";
        return false;
    }
    port = std::stoi(digits);
    return true;
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
    stop();
    for (auto& t : impl_->threads) {
        t.join();
    }
    impl_->workers.join();
    // Their strands and sockets belong to the io_context, which goes before them as members go.
    impl_->backends.clear();
}

std::unique_ptr<Service> Service::create(const ServiceOptions& options, std::string& error) {
    auto impl = std::make_unique<Impl>(options);
    // The port is bound before the catalogue is filled, so a taken port is reported at once.
    if (!impl->listen(error)) {
        return nullptr;
    }
    const bool v6 = options.host.find(':') != std::string::npos;
    impl->base_url =
        "http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(impl->port);

    std::unique_ptr<Service> service(new Service(std::move(impl)));
    Impl& im = *service->impl_;
    im.catalogue = Catalogue::open(options.catalogue, error);
    if (!im.catalogue) {
        return nullptr;
    }
    im.faults = std::make_unique<FaultPlan>(options.fault_rate, options.faults, options.fault_seed);
    std::set<std::string> publishers(options.publishers.begin(), options.publishers.end());
    if (options.gateway && !options.gateway->publishers.empty()) {
        publishers.insert(options.gateway->publishers.begin(), options.gateway->publishers.end());
    } else {
        publishers.insert(config::pub_id);
    }
    im.protocol = std::make_unique<Protocol>(*im.catalogue, std::move(publishers), im.base_url,
                                             [raw = &im](const std::string& text) { raw->log(text); });
    im.catalogue_backend = make_catalogue_backend(*im.protocol, im.workers);
    if (!im.make_backends(error)) {
        return nullptr;
    }
    return service;
}

bool Service::Impl::make_backends(std::string& error) {
    if (!options.gateway) {
        return true;
    }
    const GatewayConfig& g = *options.gateway;
    BackendContext context;
    context.io = io.get_executor();
    context.state_dir = options.state_dir;
    context.log = [this](const std::string& text) { log(text); };
    client_searches = std::make_unique<PerMinute>(g.client_searches_per_minute, config::gateway_max_clients);
    context.client_searches = client_searches.get();
    context.client_searches_per_minute = g.client_searches_per_minute;
    for (const auto& [source, platform] : g.platforms) {
        const PlatformStyle* style = find_platform(source);
        if (platform.backend == BackendKind::catalogue || style == nullptr) {
            continue;
        }
        if (!context.tls && !(context.tls = upstream_tls(g.ca_file, error))) {
            return false;
        }
        auto backend = platform.backend == BackendKind::union_api
                           ? make_union_backend(*style, platform, context, error)
                           : make_relay_backend(*style, platform, context, error);
        if (!backend) {
            return false;
        }
        backends[static_cast<int>(style - platforms().data())] = std::move(backend);
    }
    return true;
}

void Service::start() {
    Impl& im = *impl_;
    if (im.started) {
        return;
    }
    im.started = true;
    im.accept();
    for (int k = 0; k < io_threads; ++k) {
        im.threads.emplace_back([&im] { im.run_io(); });
    }
}

void Service::stop() {
    Impl& im = *impl_;
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> lock(im.connections_mutex);
        if (im.stopping) {
            return;
        }
        im.stopping = true;
        for (const auto& [raw, weak] : im.open) {
            if (auto c = weak.lock()) {
                open.push_back(std::move(c));
            }
        }
    }
    for (auto& [index, backend] : im.backends) {
        backend->stop();
    }
    net::post(im.acceptor.get_executor(), [&im] {
        beast::error_code ignored;
        im.acceptor.close(ignored);
        im.accept_retry.cancel();
    });
    for (auto& c : open) {
        net::post(c->executor(), [c] { c->stop(); });
    }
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
