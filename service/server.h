// The HTTP side of the reference service: routes, latency, injected faults and counters around the protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "faults.h"
#include "gateway/config.h"
#include "mihuotong/config.h"

namespace mihuotong::service {

struct ServiceOptions {
    std::string host = config::refservice_host;
    int port = config::refservice_port;  // 0 picks a free port
    CatalogueOptions catalogue;
    std::vector<std::string> publishers;  // known besides the build-time publisher
    // Platforms answered by their own union API or a relay instead of the catalogue, with the publishers
    // the configuration names (then the build-time one only when it is among them).
    std::optional<GatewayConfig> gateway;
    // Where backends keep what outlives a run (access tokens).
    std::string state_dir;
    long latency_ms = 0;
    // A kept-alive connection that sends no request for this long is closed.
    long idle_timeout_ms = config::refservice_keep_alive_timeout_s * 1000;
    double fault_rate = 0;
    std::vector<Fault> faults;
    std::uint64_t fault_seed = 1;
    // Threads for the catalogue work of requests (searches, conversions, product pages, thumbnails), so that
    // no query holds up other connections. Connections themselves, kept alive or not, hold no thread.
    int threads = 4;
    // Called on a serving thread as a request meets its fault, before the fault acts: a hang begins once it
    // returns. Lets a test wait until a request is held instead of guessing how long that takes. Must not
    // block.
    std::function<void(Fault)> on_fault;
    // Told, in a sentence, what went wrong while serving that no answer shows, such as a click that could not
    // be saved. Called from any serving thread; must not block for long.
    std::function<void(const std::string&)> log;
};

// Splits "host:port" or "[v6]:port". Fails with a message for anything else.
bool parse_listen_address(const std::string& text, std::string& host, int& port, std::string& error);

class Service {
  public:
    // Opens (and if need be fills) the catalogue and binds the port. Null with `error` set when either fails,
    // for instance when the port is taken.
    static std::unique_ptr<Service> create(const ServiceOptions& options, std::string& error);
    ~Service();  // stops and waits for its threads
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts answering on threads of its own.
    void start();
    // Ends the service: it accepts no more connections, an answer held by latency is a 503, hangs and
    // kept-alive connections close, answers under way are finished. The destructor waits for that. Safe from
    // any thread but a signal handler, and more than once.
    void stop();

    int port() const;
    const std::string& base_url() const;
    Catalogue& catalogue();
    // Counters as /stats shows them, as JSON.
    std::string stats_json() const;

    struct Impl;

  private:
    explicit Service(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace mihuotong::service
