// What answers a request that was read: the protocol's three calls go to their platform's backend (past the
// injected faults), a purchase page and a thumbnail to the catalogue on a worker, /stats to the counters.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "connection.h"

namespace mihuotong::service {

namespace http = boost::beast::http;
using std::chrono::milliseconds;

namespace {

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

// Takes `prefix` off the front of `path`; false when `path` does not start with it.
bool strip_prefix(std::string_view& path, std::string_view prefix) {
    if (path.substr(0, prefix.size()) != prefix) {
        return false;
    }
    path.remove_prefix(prefix.size());
    return true;
}

// "/go/SOURCE/GOODS": the two segments, decoded.
bool purchase_path(std::string_view path, std::string& source, std::string& goods) {
    if (!strip_prefix(path, "/go/")) {
        return false;
    }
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
    if (!strip_prefix(path, "/img/")) {
        return false;
    }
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

}  // namespace

void Connection::route() {
    state_ = State::busy;
    http::request<http::string_body>& req = parser_->get();
    keep_alive_ = req.keep_alive();
    version_ = req.version() == 10 ? 10 : 11;
    head_ = req.method() == http::verb::head;
    const std::string_view target(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : "";
    service_.counters.request(path);

    bool routed = false;
    if (req.method() == http::verb::post) {
        routed = route_post(path, req.body());
    } else if (req.method() == http::verb::get || head_) {
        routed = route_get(path, query);
    }
    if (!routed) {
        answer(error_answer(code_bad_request, "没有这个接口或请求无效（HTTP 404）", 404));
    }
}

bool Connection::route_post(std::string_view path, std::string& body) {
    const std::pair<const char*, CallKind> union_paths[] = {
        {"/union/search", CallKind::search},
        {"/union/convert", CallKind::convert},
        {"/union/jingxuan", CallKind::featured},
    };
    for (const auto& [name, kind] : union_paths) {
        if (path == name) {
            protocol_request(kind, std::move(body));
            return true;
        }
    }
    return false;
}

bool Connection::route_get(std::string_view path, std::string_view query) {
    if (path == "/stats") {
        Answer a;
        a.body = service_.stats_json();
        answer(std::move(a));
        return true;
    }
    Protocol& protocol = *service_.protocol;
    std::string source, goods, extension;
    std::int64_t image = 0;
    if (purchase_path(path, source, goods)) {
        const std::string pub = query_value(query, "pub");
        // A look at the page's header (a link checker, a chat's preview) is no visit.
        const bool visit = !head_;
        after_latency([this, &protocol, source, goods, pub, visit] {
            in_worker([&protocol, source, goods, pub, visit] {
                return protocol.product_page(source, goods, pub, visit);
            });
        });
        return true;
    }
    if (image_path(path, image, extension)) {
        after_latency([this, &protocol, image, extension] {
            in_worker([&protocol, image, extension] { return protocol.image(image, extension); });
        });
        return true;
    }
    return false;
}

void Connection::protocol_request(CallKind kind, std::string body) {
    const Fault fault = meet_fault();
    if (fault == Fault::none || fault == Fault::http500) {
        to_backend(kind, std::move(body), fault == Fault::http500);
        return;
    }
    after_latency([this, fault] { act_out(fault); });
}

// The protocol's answers change nothing, so they are made at once and held until the latency, counted from
// the request's arrival, has passed: an answer leaves after the latency, not after the latency plus the trip
// to a worker and back.
void Connection::to_backend(CallKind kind, std::string body, bool as_500) {
    const Clock::time_point due = Clock::now() + milliseconds(service_.options.latency_ms);
    ProtocolCall call;
    Answer refused;
    if (!service_.protocol->read(body, kind, call, refused)) {
        reply_at(due, as_500)(std::move(refused));
        return;
    }
    call.body = std::move(body);
    call.client = client_;
    service_.backend_for(call.platform_index).handle(std::move(call), reply_at(due, as_500));
}

}  // namespace mihuotong::service
