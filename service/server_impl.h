// What the service's parts share: its options, the protocol and the backends behind it, the faults to inject,
// the counters, the open connections and the threads. Only the service's own files include this.
#pragma once

#include <algorithm>
#include <boost/asio.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gateway/backend.h"
#include "gateway/quota.h"
#include "server.h"
#include "server_counters.h"

namespace mihuotong::service {

class Connection;

// Accepting, reading, writing and timers: little work each, so one thread serves every connection; the
// catalogue's work runs on the worker threads (ServiceOptions::threads). A second I/O thread served a
// thousand clients no better, and its hand-offs woke a sleeping thread on the way to every answer, which
// added a third of a millisecond to each request of a batch conversion (bench/convert_text.sh).
constexpr int io_threads = 1;

// "host:port", an IPv6 host in brackets, as it goes in a URL.
std::string host_port(const std::string& host, int port);

struct Service::Impl {
    explicit Impl(const ServiceOptions& o)
        : options(o), workers(static_cast<std::size_t>(std::max(1, o.threads))) {}

    ServiceOptions options;
    std::unique_ptr<Catalogue> catalogue;
    std::unique_ptr<Protocol> protocol;
    std::unique_ptr<FaultPlan> faults;
    // By platform index; a platform without one is answered from the catalogue.
    std::map<int, std::unique_ptr<Backend>> backends;
    std::unique_ptr<Backend> catalogue_backend;
    Backend& backend_for(int platform) {
        const auto it = backends.find(platform);
        return it == backends.end() ? *catalogue_backend : *it->second;
    }
    std::unique_ptr<PerMinute> client_searches;
    int port = 0;
    std::string base_url;
    Counters counters;

    // The open connections, so that a stop reaches each. A connection registers itself only while the
    // service is not stopping, under the same lock, so none slips past a stop.
    std::mutex connections_mutex;
    bool stopping = false;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;

    // Declared after everything their handlers use, so that they go first.
    boost::asio::io_context io{io_threads};
    boost::asio::ip::tcp::acceptor acceptor{boost::asio::make_strand(io)};
    boost::asio::steady_timer accept_retry{acceptor.get_executor()};
    bool accept_failing = false;  // on the acceptor's strand: the last accept failed, and was logged
    boost::asio::thread_pool workers;
    std::vector<std::thread> threads;
    bool started = false;

    void log(const std::string& text) const {
        if (options.log) {
            options.log(text);
        }
    }

    std::string stats_json() const { return counters.json(protocol->clicks()); }

    // Binds the port of the options (server_listen.cpp).
    bool listen(std::string& error);
    bool make_backends(std::string& error);
    // Takes the next connection, and so on until the acceptor closes.
    void accept();
    void begin(boost::asio::ip::tcp::socket socket);
    void run_io();
};

}  // namespace mihuotong::service
