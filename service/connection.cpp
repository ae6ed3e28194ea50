#include "connection.h"

#include "mihuotong/config.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

// An answer held by latency becomes this when the service stops, as a request waiting upstream does.
Answer stopping_answer() {
    return error_answer(code_internal, "服务正在停止", 503);
}

Connection::Connection(Service::Impl& service, tcp::socket socket)
    : service_(service), stream_(std::move(socket)), timer_(stream_.get_executor()) {}

Connection::~Connection() {
    std::lock_guard<std::mutex> lock(service_.connections_mutex);
    service_.open.erase(this);
}

void Connection::begin() {
    beast::error_code ignored;
    // A batch conversion sends one small request after another: without this each waits for a delayed ACK.
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ignored);
    client_ = ignored ? std::string() : peer.address().to_string();
    await_request();
}

void Connection::stop() {
    stopping_ = true;
    timer_.cancel();
    if (state_ != State::busy && state_ != State::writing) {
        stream_.close();
    }
}

Reply Connection::reply_at(Clock::time_point due, bool as_500) {
    // An executor that tracks outstanding work is what keeps io_context::run from returning meanwhile.
    return [self = shared_from_this(), ex = executor(), due, as_500,
            work = net::prefer(service_.io.get_executor(), net::execution::outstanding_work.tracked)](
               Answer a) mutable {
        if (as_500) {
            a.status = 500;
        }
        net::post(ex, [self, a = std::move(a), due]() mutable {
            Connection& c = *self;
            c.at(due, [self = std::move(self), a = std::move(a)]() mutable { self->answer(std::move(a)); });
        });
    };
}

void Connection::answer(Answer a) {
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

// The answer has gone; what the client still sends (the rest of a refused body) is read and dropped until it
// hangs up or the read time limit passes, so that closing with unread input does not reset the connection
// before the client has read the answer.
void Connection::close_after_answer() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (stopping_) {
        stream_.close();
        return;
    }
    stream_.expires_after(milliseconds(config::refservice_read_timeout_ms));
    drain();
}

void Connection::drain() {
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

}  // namespace mihuotong::service
