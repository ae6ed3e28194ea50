// What answers a platform's protocol requests when the catalogue does not: the platform's own union API, or
// another service that speaks this protocol (a relay). Each runs on a strand of the service's io_context and
// never blocks it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config.h"
#include "protocol.h"
#include "quota.h"

namespace mihuotong::service {

// Takes an answer exactly once, from any thread.
using Reply = std::function<void(Answer)>;

// Tells, in a sentence, what went wrong that no answer shows; never a secret.
using Log = std::function<void(const std::string&)>;

class Backend {
  public:
    virtual ~Backend() = default;
    // A request that Protocol::read accepted, for this backend's platform.
    virtual void handle(ProtocolCall call, Reply reply) = 0;
    // Ends what waits (upstream calls, quota waits, timers): each answers at once. Safe from any thread.
    virtual void stop() = 0;
};

// What every backend is built from besides its platform's configuration.
struct BackendContext {
    boost::asio::any_io_executor io;                 // the service's io_context
    std::shared_ptr<boost::asio::ssl::context> tls;  // upstream HTTPS
    PerMinute* client_searches = nullptr;            // each client address's searches
    int client_searches_per_minute = 0;
    std::string state_dir;  // where a backend keeps what outlives a run (tokens)
    Log log;
};

std::unique_ptr<Backend> make_union_backend(const PlatformStyle& platform, const PlatformConfig& config,
                                            const BackendContext& context, std::string& error);
// The service's own catalogue: each request answered on one of `workers`, so that no query holds up the
// connections.
std::unique_ptr<Backend> make_catalogue_backend(Protocol& protocol, boost::asio::thread_pool& workers);
std::unique_ptr<Backend> make_relay_backend(const PlatformStyle& platform, const PlatformConfig& config,
                                            const BackendContext& context, std::string& error);

// What a request still waiting upstream gets when the service stops.
Answer stopping_answer();

// The answer to a client address that has made its searches of the minute.
Answer client_limit_answer(int per_minute);

// Logs a sentence at most once a minute per kind, so that a platform that keeps failing does not flood the
// journal. Thread-safe.
class ThrottledLog {
  public:
    explicit ThrottledLog(Log log) : log_(std::move(log)) {}
    void operator()(const std::string& kind, const std::string& text);

  private:
    Log log_;
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

}  // namespace mihuotong::service
