// The gateway's HTTP client towards the platforms' APIs and relays: asynchronous on the service's own
// io_context (no thread waits on the network), HTTPS through OpenSSL with the system's certificates and
// the configured ones, kept-alive connections per address, and the client's time and size limits.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mihuotong::service {

struct UpstreamAddress {
    bool tls = false;
    std::string host;  // a name, or an IP literal without brackets
    std::string port;
    std::string path;  // "" or "/router/rest"
};

// http[s]://host[:port][/path]; false with a Chinese reason for anything else (userinfo, a query, a
// fragment, no host).
bool parse_upstream_address(const std::string& url, UpstreamAddress& out, std::string& error);

struct UpstreamResult {
    bool ok = false;  // a whole HTTP answer came, whatever its status
    int status = 0;
    std::string body;
    std::string failure;  // why not, in Chinese
};

// The certificates upstream HTTPS trusts: the system's, and those of `ca_file` when it is not empty.
std::shared_ptr<boost::asio::ssl::context> upstream_tls(const std::string& ca_file, std::string& error);

struct UpstreamLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds total;  // from the call to the end of the answer
    std::size_t max_body_bytes;
};
UpstreamLimits default_upstream_limits();

class Upstream : public std::enable_shared_from_this<Upstream> {
  public:
    // Everything runs on `strand`, `done` callbacks included.
    Upstream(boost::asio::any_io_executor strand, std::shared_ptr<boost::asio::ssl::context> tls,
             UpstreamAddress address, UpstreamLimits limits = default_upstream_limits());
    ~Upstream();
    Upstream(const Upstream&) = delete;
    Upstream& operator=(const Upstream&) = delete;

    // POSTs `body` to the address's path + `path` (+ '?' + `query`); `done` runs once, on the strand.
    void post(const std::string& path, const std::string& query, const std::string& content_type,
              std::string body, std::function<void(UpstreamResult)> done);
    // Closes every connection; calls under way end with a failure. Call on the strand.
    void stop();

    const UpstreamAddress& address() const { return address_; }

    class Connection;
    struct Exchange;

  private:
    void attempt(std::shared_ptr<Exchange> x, bool may_reuse);
    void finished(const std::shared_ptr<Connection>& c, bool keep);

    boost::asio::any_io_executor strand_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    UpstreamAddress address_;
    UpstreamLimits limits_;
    std::vector<std::shared_ptr<Connection>> idle_;
    std::vector<std::weak_ptr<Connection>> busy_;
    bool stopped_ = false;
};

}  // namespace mihuotong::service
