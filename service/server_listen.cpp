// Where the service listens: the address as given, the bound and listening socket, and the accepting of
// connections onto the I/O thread.
#include "connection.h"
#include "mihuotong/config.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// When accepting fails (no descriptor left), the next try waits this long instead of spinning.
constexpr std::chrono::milliseconds accept_retry_delay{50};

// The address to bind: a numeric host as it is, a name as the resolver finds it.
bool find_endpoint(net::io_context& io, const std::string& host, int port, tcp::endpoint& endpoint,
                   beast::error_code& ec) {
    const net::ip::address address = net::ip::make_address(host, ec);
    if (!ec) {
        endpoint = {address, static_cast<unsigned short>(port)};
        return true;
    }
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(host, std::to_string(port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        return false;
    }
    endpoint = found.begin()->endpoint();
    return true;
}

// Opens, binds and listens, up to the first step that fails.
void listen_on(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, beast::error_code& ec) {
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
        acceptor.listen(config::refservice_listen_backlog, ec);
    }
}

}  // namespace

std::string host_port(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool parse_listen_address(const std::string& text, std::string& host, int& port, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "监听地址须为 主机:端口，例如 " +
                host_port(config::refservice_host, config::refservice_port) + "，而不是“" + text + "”";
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

bool Service::Impl::listen(std::string& error) {
    const std::string where = options.host + ":" + std::to_string(options.port);
    beast::error_code ec;
    tcp::endpoint endpoint;
    if (!find_endpoint(io, options.host, options.port, endpoint, ec)) {
        error = "无法监听 " + where + "：找不到主机 " + options.host + "（" + ec.message() + "）";
        return false;
    }
    listen_on(acceptor, endpoint, ec);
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
        counters.connection();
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

}  // namespace mihuotong::service
