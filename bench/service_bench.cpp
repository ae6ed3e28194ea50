// Load driver for mihuotong-service (run by bench/service.sh): search latency percentiles on one kept-alive
// connection, then requests per second from several connections at once. Talks only to a loopback port.
#include <httplib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mihuotong/config.h"
#include "service_requests.h"

namespace {

using bench::keywords;
using bench::percentile;
using bench::search_body;
using bench::sources;
using Clock = std::chrono::steady_clock;

// Makes a client for one thread's use. No connection is opened yet: the first request does that,
// so its time includes the TCP connect. Without TCP_NODELAY small request bodies could be held
// back by Nagle's algorithm and distort the latencies.
std::unique_ptr<httplib::Client> connect(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(15, 0);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"mihuotong-service load driver"};
    int port = 0;
    int requests = 5000;
    int connections = 4;
    double seconds = 5;
    bool by_keyword = false;
    int cycles = 200;
    app.add_option("--port", port, "loopback port of a running service")
        ->required()
        ->check(CLI::Range(1, 65535));
    app.add_option("--latency-requests", requests, "sequential searches for the percentiles")
        ->capture_default_str();
    app.add_option("--connections", connections, "concurrent connections for throughput")
        ->capture_default_str();
    app.add_option("--seconds", seconds, "length of the throughput run")->capture_default_str();
    app.add_option("--cycles", cycles, "search cycles of five platforms")->capture_default_str();
    app.add_flag("--by-keyword", by_keyword, "also show the percentiles of each keyword");
    // On a bad option or --help this macro returns from main, so nothing below runs with unchecked
    // values.
    CLI11_PARSE(app, argc, argv);

    // Latency: one connection, one request after another, as a platform's worker sends them.
    auto c = connect(port);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(requests));
    long items = 0;
    for (int k = 0; k < requests; ++k) {
        // The platform changes with every request, the keyword after five and the page after all
        // 100 pairs. Request 123 asks platform 3 (vip) for keyword 24 % 20 = 4 on page 2. The
        // pattern repeats after 300 requests.
        const char* source = sources[k % 5];
        const char* kw = keywords[(k / 5) % std::size(keywords)];
        const int page = 1 + (k / 100) % 3;
        const auto t0 = Clock::now();
        auto r = c->Post("/union/search", search_body(source, kw, page), "application/json");
        // The time is taken before the status is checked, but a failure ends the program, so the
        // percentiles hold successful searches only.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!r || r->status != 200) {
            std::fprintf(stderr, "search failed: %s %s\n", source, kw);
            return 1;
        }
        // One opening brace belongs to the answer's outer object and each further one is counted
        // as an item, which holds only while items contain no nested objects.
        items += std::count(r->body.begin(), r->body.end(), '{') - 1;
    }
    if (by_keyword) {
        for (std::size_t w = 0; w < std::size(keywords); ++w) {
            std::vector<double> mine;
            for (std::size_t k = 0; k < ms.size(); ++k) {
                // The keyword is recovered from the request's position with the same formula as in
                // the sending loop, so both must change together. A keyword that was never reached
                // has no samples and prints 0.
                if ((k / 5) % std::size(keywords) == w) {
                    mine.push_back(ms[k]);
                }
            }
            std::printf("  %-16s p50 %.3f ms, p99 %.3f ms\n", keywords[w], percentile(mine, 0.5),
                        percentile(mine, 0.99));
        }
    }
    std::printf(
        "search latency over %d requests (1 connection): p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms"
        " (%.1f items per answer)\n",
        requests, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99), percentile(ms, 1.0),
        static_cast<double>(items) / requests);

    // Throughput: several connections searching as fast as answers come.
    std::atomic<long> done{0}, failed{0};
    // The deadline is fixed before the threads start, so all of them stop by the same clock.
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int t = 0; t < connections; ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            auto cc = connect(port);
            // Each thread strides over the others' indices, so no shared counter is needed. With 4
            // connections thread 1 takes 1, 5, 9, which are platforms 1, 0 and 4.
            for (long k = t; Clock::now() < until; k += connections) {
                auto r = cc->Post("/union/search",
                                  search_body(sources[k % 5], keywords[(k / 5) % std::size(keywords)], 1),
                                  "application/json");
                // The conditional yields one of the two atomics itself, so threads can count
                // without a lock. A missing answer counts as failed too.
                ++(r && r->status == 200 ? done : failed);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Requests in flight at the deadline still finish and are counted, so the rate is divided by
    // the real elapsed time, not by the requested seconds.
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("search throughput (%d connections, %.1f s): %.0f requests/s, %ld failed\n", connections,
                elapsed, static_cast<double>(done) / elapsed, failed.load());

    // Search cycles as the window runs them: five platforms at once, each a search and one conversion per
    // item on its own connection.
    std::vector<double> cycle_ms;
    std::atomic<long> cycle_requests{0};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const auto c0 = Clock::now();
        std::vector<std::thread> workers;
        for (int p = 0; p < 5; ++p) {
            workers.emplace_back([&, p, cycle] {
                // Every platform opens a fresh connection in each cycle, so the cycle time
                // includes the connects.
                auto wc = connect(port);
                auto r = wc->Post("/union/search",
                                  search_body(sources[p], keywords[cycle % std::size(keywords)], 1),
                                  "application/json");
                ++(r && r->status == 200 ? cycle_requests : failed);
                // Without a response there is no body to read. An answer with another status is
                // counted as failed but still searched for ids.
                if (!r) {
                    return;
                }
                // The goods ids are cut out of the answer as written, as the client sends them back.
                for (std::size_t at = 0; (at = r->body.find("\"goodsId\":", at)) != std::string::npos;) {
                    // Skips the 10 characters of the key, its quotes and the colon, which also
                    // moves the next search past this match.
                    at += 10;
                    // This relies on goodsName directly following goodsId in the answer. The id is
                    // copied as raw text, so a number keeps all its digits and a quoted id keeps
                    // its quotes.
                    const std::size_t end = r->body.find(",\"goodsName\"", at);
                    const std::string body = std::string("{\"pub_id\":\"") + mihuotong::config::pub_id +
                                             "\",\"source\":\"" + sources[p] +
                                             "\",\"goodsId\":" + r->body.substr(at, end - at) +
                                             ",\"sid\":" + mihuotong::config::sid + "}";
                    // Conversions go one after another on the search's connection, so a full page
                    // of 20 items makes 21 requests per platform and 105 per cycle.
                    auto l = wc->Post("/union/convert", body, "application/json");
                    ++(l && l->status == 200 ? cycle_requests : failed);
                }
            });
        }
        // A cycle lasts until its slowest platform is done.
        for (auto& w : workers) {
            w.join();
        }
        cycle_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
    }
    std::printf(
        "search cycles (5 platforms at once, search + conversions): %d cycles, %.1f requests each, "
        "p50 %.2f ms, p99 %.2f ms, %ld failed\n",
        cycles, static_cast<double>(cycle_requests) / cycles, percentile(cycle_ms, 0.5),
        percentile(cycle_ms, 0.99), failed.load());
    // Failures of the throughput run and of the cycles both count here. A failed latency search
    // has already returned 1.
    return failed == 0 ? 0 : 1;
}
