// What the client's own files share, and nobody outside them: the requests' bodies, the address of a path,
// one HTTP session per call, and the one catch boundary of the public calls.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "exchange.h"
#include "getdata.h"
#include "json.h"

namespace getdata {

// A search request: `page` and `page_size` as the service counts them.
std::string search_request(const Settings& s, Platform p, long long page, long long page_size,
                           const std::string& keyword);

// A featured-list request, for the page of twenty.
std::string featured_request(const Settings& s, Platform p, long long page);

// The link conversion request: `goods_id` null when there is none; `sid_number` is the digits of the site id
// (sent as a JSON number), or 123456 for featured lists.
std::string convert_request(const Settings& s, Platform p, const json::Value* goods_id,
                            std::string_view sid_number);

// The base address followed by `path`.
std::string url_of(const Settings& s, std::string_view path);

// Runs `call` with an exchange over one HTTP session, so that all of its requests share one connection.
template <typename Call>
auto with_session(const Settings& s, Call&& call) {
    http::Session session(service_limits(), s.network);
    const Exchange exchange = [&](std::string_view path, const std::string& body) {
        return session.post_json(url_of(s, path), body);
    };
    return call(exchange);
}

// Why a call ended for want of memory. Twelve bytes: they fit in the std::string object itself (libstdc++
// keeps up to 15 bytes there), so this reason is made without an allocation, which could only fail again.
inline Failure out_of_memory() noexcept {
    return {FailureKind::out_of_memory, "内存不足"};
}

// The reason of anything else thrown, with the exception's own words when it has them; the words need memory,
// and without it the reason is that.
inline Failure internal_error(const char* what) noexcept {
    try {
        return {FailureKind::internal_error, what
                                                 ? "客户端内部错误（" + std::string(what) + "），本次结果作废"
                                                 : "客户端内部错误，本次结果作废"};
    } catch (...) {
        return out_of_memory();
    }
}

// The client's one catch boundary: every public call runs its work through it, so that whatever escapes the
// work (memory running out, a fault in a library or a seam) comes back as a failure with its reason, instead
// of crossing the caller's thread. No value when the work ended normally.
template <typename Work>
std::optional<Failure> failure_thrown_by(Work&& work) noexcept {
    try {
        work();
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::exception& e) {
        return internal_error(e.what());
    } catch (...) {
        return internal_error(nullptr);
    }
}

}  // namespace getdata
