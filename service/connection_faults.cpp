// The injected faults as a connection meets them: each protocol request draws its fault from the service's
// plan, and a fault other than a 500 (which the backend's answer carries) takes the place of the answer.
#include "connection.h"
#include "mihuotong/config.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;
using std::chrono::milliseconds;

Fault Connection::meet_fault() {
    const Fault fault = service_.faults->next();
    if (fault != Fault::none) {
        service_.counters.fault(fault);
        if (service_.options.on_fault) {
            service_.options.on_fault(fault);
        }
    }
    return fault;
}

// What a reset, a hang or an HTML page does instead of the answer.
void Connection::act_out(Fault fault) {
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
}

// No answer until the client hangs up, the service stops or refservice_hang_ms passes. What the client sends
// meanwhile is dropped.
void Connection::hang() {
    stream_.expires_after(milliseconds(config::refservice_hang_ms));
    drain();
}

// Closing with a zero linger time aborts the connection, so the client gets RST instead of an answer.
void Connection::reset() {
    beast::error_code ignored;
    stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
    stream_.close();
}

}  // namespace mihuotong::service
