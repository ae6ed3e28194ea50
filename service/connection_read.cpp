// Reading one request: an idle connection waits for it as long as it may stay open, then the header and the
// body have the read time limit, the body its size cap; what the parser refuses is answered as such.
#include <boost/version.hpp>

#include "connection.h"
#include "mihuotong/config.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using std::chrono::milliseconds;

namespace {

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

// Waits for the next request as long as a connection may stay idle.
void Connection::await_request() {
    if (stopping_) {
        stream_.close();
        return;
    }
    state_ = State::reading;
    parser_.emplace();
    parser_->body_limit(config::refservice_max_request_bytes);
    parser_->header_limit(config::refservice_max_header_bytes);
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

// The header, then the body, within the read time limit. A declared body over the cap is refused as soon as
// the header says so.
void Connection::read_header() {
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
void Connection::continue_body() {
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

void Connection::read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) {
                             self->read_failed(ec);
                         } else {
                             self->route();
                         }
                     });
}

void Connection::read_failed(const beast::error_code& ec) {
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

}  // namespace mihuotong::service
