// One client connection, from accept to close. Everything it does runs on its own strand, so it needs no lock
// of its own; the catalogue's work goes to the service's workers and its answer comes back here. Its
// lifetime, its latency and the writing of answers are in connection.cpp; reading one request within the time
// and size limits, or refusing it, in connection_read.cpp; what answers a request (the protocol's backends, a
// purchase page, a thumbnail, /stats) in connection_routes.cpp; the injected faults in connection_faults.cpp.
#pragma once

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server_impl.h"

namespace mihuotong::service {

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Service::Impl& service, boost::asio::ip::tcp::socket socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    boost::asio::any_io_executor executor() { return stream_.get_executor(); }

    void begin();
    // The service stops: an answer held by latency becomes a 503, whatever waits on the client ends, and
    // an answer under way is the connection's last.
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    enum class State { reading, busy, writing, draining };

    // connection_read.cpp
    void await_request();
    void read_header();
    void continue_body();
    void read_body();
    void read_failed(const boost::beast::error_code& ec);

    // connection_routes.cpp
    void route();
    // Whether the path is one of the method's; if so, the request is under way.
    bool route_post(std::string_view path, std::string& body);
    bool route_get(std::string_view path, std::string_view query);
    void protocol_request(CallKind kind, std::string body);
    void to_backend(CallKind kind, std::string body, bool as_500);

    // connection_faults.cpp
    Fault meet_fault();
    void act_out(Fault fault);
    void hang();
    void reset();

    // Runs `then` once the service's latency has passed; a stop meanwhile answers 503 instead.
    template <typename Then>
    void after_latency(Then then);
    // Runs `then` at `due`, at once when that has passed; a stop before then answers 503 instead.
    template <typename Then>
    void at(Clock::time_point due, Then then);
    // Makes the answer on a worker thread and writes it from here. Until it comes back the service's threads
    // keep running, stop or not.
    template <typename Make>
    void in_worker(Make make);
    // What a backend answers with, from any thread: the answer comes back to this connection's strand and
    // leaves at `due`. Until it is called the service's threads keep running.
    Reply reply_at(Clock::time_point due, bool as_500);
    void answer(Answer a);
    void close_after_answer();
    void drain();

    Service::Impl& service_;
    boost::beast::tcp_stream stream_;
    boost::asio::steady_timer timer_;  // latency
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    std::array<char, 4096> scrap_{};
    State state_ = State::reading;
    bool stopping_ = false;
    bool keep_alive_ = true;
    bool head_ = false;  // the request being answered is a HEAD
    unsigned version_ = 11;
    std::size_t served_ = 0;
    std::string client_;  // the peer's address
};

template <typename Then>
void Connection::after_latency(Then then) {
    at(Clock::now() + std::chrono::milliseconds(service_.options.latency_ms), std::move(then));
}

template <typename Then>
void Connection::at(Clock::time_point due, Then then) {
    if (Clock::now() >= due) {
        then();
        return;
    }
    if (stopping_) {
        answer(stopping_answer());
        return;
    }
    timer_.expires_at(due);
    timer_.async_wait([self = shared_from_this(), then = std::move(then)](boost::beast::error_code) mutable {
        if (self->stopping_) {
            self->answer(stopping_answer());
            return;
        }
        then();
    });
}

template <typename Make>
void Connection::in_worker(Make make) {
    boost::asio::post(service_.workers, [make = std::move(make), reply = reply_at({}, false)]() mutable {
        Answer a;
        try {
            a = make();
        } catch (...) {
            a = error_answer(code_internal, "服务器内部错误", 500);
        }
        reply(std::move(a));
    });
}

}  // namespace mihuotong::service
