// mihuotong-service: a small affiliate service with a generated catalogue, for trying, testing and measuring
// the program without the real one.
#include <pthread.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "faults.h"
#include "mihuotong/config.h"
#include "server.h"

namespace svc = mihuotong::service;

namespace {

std::string default_db_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/mihuotong/catalogue.sqlite";
}

// Raised by the first SIGINT or SIGTERM. At namespace scope, as the thread that raises it outlives main.
std::atomic<bool> stop_requested{false};

// Stop signals are blocked before any other thread starts, so that none of them receives one, and taken by
// sigwait on a thread of their own from the start: a signal during the catalogue fill raises stop_requested,
// which the fill looks at, and one later ends the wait in main.
std::future<int> take_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::promise<int> taken;
    std::future<int> signal = taken.get_future();
    std::thread([stop_signals, taken = std::move(taken)]() mutable {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        stop_requested = true;
        taken.set_value(sig);
    }).detach();
    return signal;
}

const char* signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : "SIGTERM";
}

void say(const std::string& text) {
    std::fprintf(stderr, "mihuotong-service: %s\n", text.c_str());
    std::fflush(stderr);
}

void report_clicks(const svc::FillReport& r) {
    if (r.clicks_carried > 0 || r.clicks_dropped > 0) {
        say("clicks recorded in the replaced catalogue: " + std::to_string(r.clicks_carried) +
            " carried over, " + std::to_string(r.clicks_dropped) +
            " dropped (their products are not in the new catalogue)");
    }
    if (!r.clicks_unreadable.empty()) {
        say("the clicks recorded in the replaced catalogue could not be read (" + r.clicks_unreadable +
            "); they are not in the new catalogue");
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"觅货通参考推广服务：带生成商品库的联盟接口（搜索、转链、精选、图片、统计）"};
    std::string listen = "127.0.0.1:18600";
    std::string db = default_db_path();
    std::uint64_t seed = 1;
    int per_platform = 300;
    long latency_ms = 0;
    double fault_rate = 0;
    std::vector<std::string> fault_names;
    std::vector<std::string> publishers;
    app.add_option("--listen", listen, "HOST:PORT to answer on (port 0 picks a free one)")
        ->capture_default_str();
    app.add_option("--db", db, "catalogue file; made when missing")->capture_default_str();
    app.add_option("--seed", seed, "seed of the catalogue and of the fault plan")->capture_default_str();
    app.add_option("--products-per-platform", per_platform, "catalogue size per platform")
        ->check(CLI::Range(20, 1000000))
        ->capture_default_str();
    app.add_option("--latency-ms", latency_ms, "delay before each answer, as a distant service has")
        ->check(CLI::Range(0L, mihuotong::config::refservice_max_latency_ms));
    app.add_option("--fault-rate", fault_rate, "share of protocol requests that fail")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--fault", fault_names,
                   "fault kinds: http500, notjson, reset, hang (default: all but hang)")
        ->delimiter(',');
    app.add_option("--publisher", publishers, "another known pub_id (repeatable)");
    CLI11_PARSE(app, argc, argv);

    svc::ServiceOptions options;
    std::string error;
    if (!svc::parse_listen_address(listen, options.host, options.port, error) ||
        !svc::parse_faults(fault_names, options.faults, error)) {
        say(error);
        return 2;
    }
    if (options.faults.empty()) {
        options.faults = {svc::Fault::http500, svc::Fault::notjson, svc::Fault::reset};
    }
    options.catalogue = {db, seed, per_platform};
    options.publishers = publishers;
    options.latency_ms = latency_ms;
    options.fault_rate = fault_rate;
    options.fault_seed = seed;

    // httplib writes with plain send(): a client that hangs up must not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::future<int> stop_signal = take_stop_signals();
    options.catalogue.stop = &stop_requested;
    options.catalogue.notice = say;

    const auto t0 = std::chrono::steady_clock::now();
    auto service = svc::Service::create(options, error);
    if (!service && stop_requested) {
        // Stopped before the catalogue was ready: the status a shell gives a command ended by the signal.
        const int sig = stop_signal.get();
        say(std::string("stopping (") + signal_name(sig) + "): " + error);
        return 128 + sig;
    }
    if (!service) {
        say(error);
        return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "mihuotong-service: catalogue %s (%lld products%s, %.1f s)\n", db.c_str(),
                 static_cast<long long>(service->catalogue().product_count()),
                 service->catalogue().filled() ? ", newly filled" : "", secs);
    report_clicks(service->catalogue().fill_report());
    service->start();
    std::fprintf(stderr, "listening on %s\n", service->base_url().c_str());
    std::fflush(stderr);

    const int sig = stop_signal.get();
    say(std::string("stopping (") + signal_name(sig) + ")");
    service.reset();
    return 0;
}
