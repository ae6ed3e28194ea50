#include "upstream.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>

#include "mihuotong/config.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Kept-alive connections per address: a JD page makes its twenty links at once, later pages reuse them.
constexpr std::size_t max_idle_connections = 24;
// A connection idle for longer is not reused: servers close theirs after a while, and a request written to
// one they closed is lost time.
constexpr std::chrono::seconds idle_reuse_limit{20};
constexpr std::uint32_t max_header_bytes = 64 * 1024;

bool is_ip_literal(const std::string& host) {
    beast::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

std::string reason_of(const beast::error_code& ec) {
    if (ec == beast::error::timeout) {
        return "超时";
    }
    if (ec == http::error::body_limit) {
        return "应答太大";
    }
    return ec.message();
}

// The address as an error may show it: a user name and password before the host, which a relay's address may
// carry by mistake, become "…", since the error reaches the log.
std::string shown_address(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t at = url.substr(0, url.find('/', from)).rfind('@');
    return at == std::string::npos || at < from ? url : url.substr(0, from) + "…" + url.substr(at);
}

}  // namespace

bool parse_upstream_address(const std::string& url, UpstreamAddress& out, std::string& error) {
    const auto bad = [&](const std::string& why) {
        error = "地址“" + shown_address(url) + "”无效：" + why;
        return false;
    };
    out = {};
    std::string rest;
    if (url.rfind("https://", 0) == 0) {
        out.tls = true;
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else {
        return bad("须以 http:// 或 https:// 开头");
    }
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out.path = slash == std::string::npos ? "" : rest.substr(slash);
    if (authority.find('@') != std::string::npos) {
        return bad("不能带用户名或密码");
    }
    if (out.path.find_first_of("?#") != std::string::npos) {
        return bad("不能带查询或片段");
    }
    while (!out.path.empty() && out.path.back() == '/') {
        out.path.pop_back();
    }
    out.port = out.tls ? "443" : "80";
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            return bad("IPv6 地址缺少 ]");
        }
        out.host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority.front() != ':') {
            return bad("主机后面只能是端口");
        }
    } else {
        const std::size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        authority = colon == std::string::npos ? "" : authority.substr(colon);
    }
    if (!authority.empty()) {
        const std::string port = authority.substr(1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535) {
            return bad("端口须为 1 到 65535 之间的整数");
        }
        out.port = port;
    }
    if (out.host.empty() || out.host.find_first_of(" \t\r\n") != std::string::npos) {
        return bad("缺少主机");
    }
    return true;
}

std::shared_ptr<ssl::context> upstream_tls(const std::string& ca_file, std::string& error) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    beast::error_code ec;
    ctx->set_default_verify_paths(ec);
    ctx->set_verify_mode(ssl::verify_peer);
    ctx->set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                     ssl::context::no_tlsv1_1);
    if (!ca_file.empty()) {
        ctx->load_verify_file(ca_file, ec);
        if (ec) {
            error = "无法读取证书文件 " + ca_file + "（" + ec.message() + "）";
            return nullptr;
        }
    }
    return ctx;
}

UpstreamLimits default_upstream_limits() {
    return {std::chrono::milliseconds(config::service_connect_timeout_ms),
            std::chrono::milliseconds(config::service_request_timeout_ms), config::service_max_body_bytes};
}

// One call: its request, its deadline and whom to tell.
struct Upstream::Exchange {
    http::request<http::string_body> request;
    Clock::time_point deadline;
    std::function<void(UpstreamResult)> done;
    void finish(UpstreamResult r) {
        if (done) {
            auto d = std::move(done);
            done = nullptr;
            d(std::move(r));
        }
    }
};

// One connection, plain or TLS, with the exchange it serves.
class Upstream::Connection : public std::enable_shared_from_this<Upstream::Connection> {
  public:
    Connection(net::any_io_executor ex, ssl::context* tls, const UpstreamAddress& a) : address_(a) {
        if (tls != nullptr) {
            tls_.emplace(ex, *tls);
        } else {
            plain_.emplace(ex);
        }
    }

    beast::tcp_stream& tcp() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }
    bool open() { return tcp().socket().is_open(); }
    void close() {
        beast::error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        tcp().socket().close(ignored);
    }

    // Resolves, connects and (for https) shakes hands; `then` gets an empty text or the reason.
    template <typename Then>
    void connect(Clock::time_point deadline, std::chrono::milliseconds connect_limit, Then then) {
        auto self = shared_from_this();
        auto resolver = std::make_shared<tcp::resolver>(tcp().get_executor());
        resolver->async_resolve(
            address_.host, address_.port, tcp::resolver::numeric_service,
            [self, resolver, deadline, connect_limit, then](beast::error_code ec,
                                                            tcp::resolver::results_type found) mutable {
                if (ec || found.empty()) {
                    then("找不到主机 " + self->address_.host + "（" + reason_of(ec) + "）");
                    return;
                }
                self->tcp().expires_at(std::min(deadline, Clock::now() + connect_limit));
                self->tcp().async_connect(
                    found, [self, deadline, then](beast::error_code ec2, const tcp::endpoint&) mutable {
                        if (ec2) {
                            then("无法连接 " + self->address_.host + ":" + self->address_.port + "（" +
                                 reason_of(ec2) + "）");
                            return;
                        }
                        self->tcp().socket().set_option(tcp::no_delay(true), ec2);
                        self->handshake(deadline, std::move(then));
                    });
            });
    }

    // Writes the request and reads the answer; `then` gets the result and whether any byte of an answer
    // came (a kept-alive connection the server had closed delivers none, and the call may go again).
    template <typename Then>
    void exchange(const http::request<http::string_body>& req, Clock::time_point deadline,
                  std::size_t max_body, Then then) {
        auto self = shared_from_this();
        parser_.emplace();
        parser_->body_limit(max_body);
        parser_->header_limit(max_header_bytes);
        buffer_.clear();
        tcp().expires_at(deadline);
        with_stream([&](auto& stream) {
            http::async_write(stream, req, [self, then](beast::error_code ec, std::size_t) mutable {
                if (ec) {
                    then(failure("无法发送请求（" + reason_of(ec) + "）"), false);
                    return;
                }
                self->with_stream([&](auto& s) {
                    http::async_read(s, self->buffer_, *self->parser_,
                                     [self, then](beast::error_code e, std::size_t) mutable {
                                         self->read_done(e, std::move(then));
                                     });
                });
            });
        });
    }

    bool keep_alive() const { return keep_alive_; }
    Clock::time_point last_used;

  private:
    static UpstreamResult failure(std::string why) {
        UpstreamResult r;
        r.failure = std::move(why);
        return r;
    }

    template <typename F>
    void with_stream(F&& f) {
        if (tls_) {
            f(*tls_);
        } else {
            f(*plain_);
        }
    }

    template <typename Then>
    void handshake(Clock::time_point deadline, Then then) {
        if (!tls_) {
            then(std::string());
            return;
        }
        SSL* ssl = tls_->native_handle();
        // The name the certificate must bear: an address for an IP literal, else the host name, which also
        // goes out as SNI.
        if (is_ip_literal(address_.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address_.host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, address_.host.c_str());
            SSL_set1_host(ssl, address_.host.c_str());
        }
        tcp().expires_at(deadline);
        auto self = shared_from_this();
        tls_->async_handshake(ssl::stream_base::client, [self, then](beast::error_code ec) mutable {
            then(ec ? "与 " + self->address_.host + " 的 TLS 握手失败（" + reason_of(ec) + "）"
                    : std::string());
        });
    }

    template <typename Then>
    void read_done(const beast::error_code& ec, Then then) {
        const bool got_some = parser_->got_some();
        if (ec) {
            const std::string why =
                ec == beast::error::timeout ? "在时限内没有应答"
                : ec == http::error::body_limit
                    ? "应答超过 " + std::to_string(parser_->get().body().size()) + " 字节的上限"
                : ec == http::error::end_of_stream || ec == net::error::eof
                    ? "连接在应答完成前被关闭"
                    : "读取应答失败（" + reason_of(ec) + "）";
            keep_alive_ = false;
            then(failure(why), got_some);
            return;
        }
        http::response<http::string_body> res = parser_->release();
        keep_alive_ = res.keep_alive();
        UpstreamResult r;
        r.ok = true;
        r.status = static_cast<int>(res.result_int());
        r.body = std::move(res.body());
        then(std::move(r), true);
    }

    UpstreamAddress address_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
    std::optional<beast::tcp_stream> plain_;
    beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::string_body>> parser_;
    bool keep_alive_ = false;
};

Upstream::Upstream(net::any_io_executor strand, std::shared_ptr<ssl::context> tls, UpstreamAddress address,
                   UpstreamLimits limits)
    : strand_(std::move(strand)), tls_(std::move(tls)), address_(std::move(address)), limits_(limits) {}

Upstream::~Upstream() = default;

void Upstream::post(const std::string& path, const std::string& query, const std::string& content_type,
                    std::string body, std::function<void(UpstreamResult)> done) {
    auto x = std::make_shared<Exchange>();
    std::string target = address_.path + path;
    if (target.empty()) {
        target = "/";
    }
    if (!query.empty()) {
        target += "?" + query;
    }
    x->request = http::request<http::string_body>(http::verb::post, target, 11);
    const bool default_port = address_.port == (address_.tls ? "443" : "80");
    const bool v6 = address_.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + address_.host + "]" : address_.host;
    x->request.set(http::field::host, default_port ? host : host + ":" + address_.port);
    x->request.set(http::field::user_agent, std::string("mihuotong-service/") + config::version);
    x->request.set(http::field::content_type, content_type);
    x->request.set(http::field::accept, "application/json");
    x->request.keep_alive(true);
    x->request.body() = std::move(body);
    x->request.prepare_payload();
    x->deadline = Clock::now() + limits_.total;
    x->done = std::move(done);
    if (stopped_) {
        UpstreamResult r;
        r.failure = "服务正在停止";
        x->finish(std::move(r));
        return;
    }
    attempt(std::move(x), true);
}

void Upstream::attempt(std::shared_ptr<Exchange> x, bool may_reuse) {
    std::shared_ptr<Connection> c;
    while (may_reuse && !idle_.empty() && !c) {
        c = std::move(idle_.back());
        idle_.pop_back();
        if (!c->open() || Clock::now() - c->last_used > idle_reuse_limit) {
            c->close();
            c.reset();
        }
    }
    const bool reused = c != nullptr;
    auto self = shared_from_this();
    const auto send = [self, x, reused](std::shared_ptr<Connection> conn) {
        conn->exchange(
            x->request, x->deadline, self->limits_.max_body_bytes,
            [self, x, reused, conn](UpstreamResult r, bool got_some) {
                if (!r.ok && reused && !got_some && Clock::now() < x->deadline && !self->stopped_) {
                    conn->close();
                    self->attempt(x, false);  // the server had closed it: once more, anew
                    return;
                }
                self->finished(conn, r.ok && conn->keep_alive());
                x->finish(std::move(r));
            });
    };
    if (reused) {
        busy_.push_back(c);
        send(std::move(c));
        return;
    }
    c = std::make_shared<Connection>(strand_, address_.tls ? tls_.get() : nullptr, address_);
    busy_.push_back(c);
    c->connect(x->deadline, limits_.connect, [self, x, c, send](const std::string& failed) {
        if (!failed.empty()) {
            self->finished(c, false);
            UpstreamResult r;
            r.failure = failed;
            x->finish(std::move(r));
            return;
        }
        send(c);
    });
}

void Upstream::finished(const std::shared_ptr<Connection>& c, bool keep) {
    busy_.erase(std::remove_if(busy_.begin(), busy_.end(),
                               [&](const std::weak_ptr<Connection>& w) {
                                   const auto p = w.lock();
                                   return !p || p == c;
                               }),
                busy_.end());
    if (keep && !stopped_ && idle_.size() < max_idle_connections) {
        c->last_used = Clock::now();
        idle_.push_back(c);
    } else {
        c->close();
    }
}

void Upstream::stop() {
    stopped_ = true;
    for (auto& c : idle_) {
        c->close();
    }
    idle_.clear();
    for (auto& w : busy_) {
        if (auto c = w.lock()) {
            c->close();
        }
    }
}

}  // namespace mihuotong::service
