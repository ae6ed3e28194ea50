// Short links followed to where they lead, one redirect at a time, reading no body: the product page at the
// end is never requested, only named by the last Location.
#include <mihuotong/config.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "calls.h"
#include "reasons.h"

namespace getdata {

namespace {

// Addresses come from outside: shown on one line, and not without end.
constexpr std::size_t max_shown_chars = 200;

std::string shown(std::string_view url) {
    return "“" + reasons::excerpt(url, max_shown_chars) + "”";
}

// Only `text` is folded to lower case, so `prefix` must already be lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool is_web_address(std::string_view url) {
    return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
}

// A user name or password before the host ("http://user:password@host/"): it came from a message or a
// redirect, so it is not sent anywhere.
bool carries_credentials(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    const std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

const char credentials_words[] = "在主机名前带有用户名或密码（“@”之前的部分），不打开这样的地址";

Failure nowhere(std::string text) {
    return {FailureKind::not_a_product_link, std::move(text)};
}

// Why the answer at `url` leads nowhere, when it gives no Location.
Failure dead_end(const std::string& url, long status) {
    const std::string code = "HTTP " + std::to_string(status);
    if (status >= 300 && status < 400)
        return nowhere(shown(url) + "的应答是跳转（" + code + "），却没有给出跳转地址");
    return nowhere(shown(url) + "没有跳转（" + code + "），不是可识别的商品链接");
}

// Why a chain stopped at its deadline.
Failure out_of_time(const std::string& url) {
    return {FailureKind::not_sent, "时间已到，没有再打开" + shown(url)};
}

Destination follow(http::Session& session, const std::string& start,
                   const std::function<bool(const std::string&)>& wanted, Deadline deadline) {
    constexpr long max_redirects = mihuotong::config::short_link_max_redirects;
    Destination d;
    std::set<std::string> seen{start};
    std::string url = start;
    if (carries_credentials(start)) {
        d.failure = Failure{FailureKind::refused, shown(start) + credentials_words};
        return d;
    }
    for (long redirects = 1;; ++redirects) {
        if (deadline != Deadline::max()) {
            using std::chrono::milliseconds;
            const long left = static_cast<long>(
                std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            if (left <= 0) {
                d.failure = out_of_time(url);
                return d;
            }
            session.limit_total_time(left);
        }
        ++d.requests;
        const http::Response r = session.get_headers(url);
        if (!r.ok()) {
            d.failure = Failure{*r.failure, "打开" + shown(url) + "失败：" + r.error};
            return d;
        }
        if (r.location.empty()) {
            d.failure = dead_end(url, r.status);
            return d;
        }
        if (!is_web_address(r.location)) {
            d.failure =
                nowhere(shown(url) + "跳转到" + shown(r.location) + "：不是 http 或 https 地址，不再跟随");
            return d;
        }
        if (carries_credentials(r.location)) {
            d.failure = Failure{FailureKind::refused,
                                shown(url) + "跳转到" + shown(r.location) + "：" + credentials_words};
            return d;
        }
        if (wanted(r.location)) {
            d.url = r.location;
            return d;
        }
        if (!seen.insert(r.location).second) {
            d.failure = nowhere("跳转形成循环：" + shown(url) + "又跳回已经到过的" + shown(r.location));
            return d;
        }
        if (redirects >= max_redirects) {
            d.failure = nowhere("跳转 " + std::to_string(max_redirects) +
                                " 次后仍没有到达商品链接，最后一次跳转到" + shown(r.location));
            return d;
        }
        url = r.location;
    }
}

}  // namespace

Destination follow_redirects_with(http::Session& session, const std::string& url,
                                  const std::function<bool(const std::string&)>& wanted,
                                  Deadline deadline) noexcept {
    Destination d;
    if (std::optional<Failure> why = failure_thrown_by([&] { d = follow(session, url, wanted, deadline); }))
        d.failure = std::move(why);
    return d;
}

Destination follow_redirects(const http::Network& network, const std::string& url,
                             const std::function<bool(const std::string&)>& wanted,
                             Deadline deadline) noexcept {
    Destination d;
    if (std::optional<Failure> why = failure_thrown_by([&] {
            http::Session session(service_limits(), network);
            d = follow(session, url, wanted, deadline);
        }))
        d.failure = std::move(why);
    return d;
}

}  // namespace getdata
