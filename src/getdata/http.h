// The project's HTTP layer over libcurl. No Qt here: the client library and the window both use it.
#pragma once

#include <mihuotong/config.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"

namespace getdata::http {

// libcurl is loaded and set up with the first session (see curl_library.cpp); this does it now instead, for a
// program that wants it ready before its first request. Safe from any thread; later calls only look. Gives
// why libcurl cannot be used (missing, too old, without TLS...), in Chinese; empty when it can. Every request
// of a session then fails with that reason.
std::string global_init();

// The same checks on the libcurl in `file` (a name or a path, as dlopen takes it), for tests of the loading:
// why it could not serve, or empty when it could (it is then set up and stays loaded). The sessions always
// use the libcurl that global_init() loads.
std::string library_problem(const std::string& file);

struct Limits {
    long connect_timeout_ms = mihuotong::config::service_connect_timeout_ms;
    long total_timeout_ms = mihuotong::config::service_request_timeout_ms;
    std::size_t max_body_bytes = mihuotong::config::service_max_body_bytes;
    long max_redirects = 0;  // 0: redirects are not followed
};

// Where host names lead and which certificates are trusted, for networks with names and authorities of their
// own (and for tests on loopback): curl's --resolve and --cacert. Empty, the system's own.
struct Network {
    std::vector<std::string> resolve;  // "HOST:PORT:ADDRESS[,ADDRESS...]", as curl's --resolve takes them
    std::string extra_ca_file;         // PEM certificates trusted besides the system's authorities
};

struct Response {
    // Why no whole answer came; none once the exchange completed, whatever the HTTP status.
    std::optional<FailureKind> failure = FailureKind::network_failed;
    long status = 0;    // HTTP status when ok
    std::string body;   // the whole body when ok
    std::string error;  // the failure's reason, in Chinese with libcurl's own text in parentheses
    // Where a redirect that was not followed leads, made absolute; else empty.
    std::string location;

    bool ok() const { return !failure; }
};

// A failure of the exchange itself: refused, reset, timed out, unresolved, a broken handshake: the peer is
// gone or unreachable. Limits, the library and memory are the client's own side.
bool transport_failure(FailureKind kind);

// One libcurl easy handle, owned for the life of the session and reused for each request, so consecutive
// requests to one host share one TCP connection. Not for use from two threads at once.
// Only http and https are allowed, also after a redirect.
class Session {
  public:
    explicit Session(Limits limits = {}, const Network& network = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // POST with "Content-Type: application/json" and no other header of our own.
    Response post_json(const std::string& url, const std::string& body);
    Response get(const std::string& url);
    // GET that reads the status and the headers only: the connection is dropped at the first byte of the
    // body, which stays empty. For a redirect, `location` says where it leads.
    Response get_headers(const std::string& url);

    // The time limit of the requests from now on, when a task of several requests has less time left than
    // one request may take: the session's own limit, or `time_left_ms` when that is shorter.
    void limit_total_time(long time_left_ms);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace getdata::http
