// mihuotong-service as a gateway in front of the five platforms' own APIs (run by bench/gateway.sh). The
// platforms are the tests' loopback fakes over HTTPS; the service is the built program, run as a child with
// a configuration file of its own, so that its memory is its own. Three measurements:
//   cycles  The window's search cycle, per platform, all five at once on five threads: the client's keyword
//           search (one search and twenty conversions on one connection), the fakes answering every call
//           after 50 ms. Beside it R, the service's own round trip from the same client: a conversion of an
//           id whose link the gateway keeps. Goal per platform: median cycle <= 1.1 x (21 R + 2 x 50 ms).
//   cost    Kept-link conversions one after another on one kept-alive connection, beside /stats on the same
//           connection (the loopback floor: no backend, no platform). Goal: median conversion <= 0.2 ms.
//   memory  Many searches with distinct keywords (fakes at 0 ms, several clients), each making a page of
//           links anew from a list larger than the links the gateway keeps; the service's resident memory
//           after every tenth of them. Goal: it levels off (the kept links and the per-client counts are
//           capped).
// Loopback only.
#include <httplib.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "certificates.h"
#include "child_process.h"
#include "getdata/getdata.h"
#include "mihuotong/config.h"
#include "service_requests.h"
#include "union_fake.h"

namespace {

using bench::percentile;
using bench::sources;
using Clock = std::chrono::steady_clock;
using union_fakes::FakeProduct;
using union_fakes::UnionFake;
using namespace std::chrono_literals;

constexpr int page_size = 20;
constexpr double upstream_ms = 50;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(const std::vector<double>& v) {
    return percentile(v, 0.5);
}

// The n-th product a platform lists, every third without a coupon. Ids of the platform's kind (JD's and
// Douyin's whole numbers, Douyin's beyond 2^53); Pinduoduo's goods_sign in digits, since the client sends a
// Pinduoduo id as a number and R is timed on conversions of kept ones.
FakeProduct product(const std::string& source, std::size_t n) {
    const std::string id = source == "jd"       ? std::to_string(100012000000ULL + n)
                           : source == "douyin" ? std::to_string(3512345678900000000ULL + n)
                           : source == "pdd"    ? std::to_string(880000000000ULL + n)
                                                : source + "-" + std::to_string(n);
    const auto i = static_cast<std::int64_t>(n % 1000);
    return {id,    "新款手机壳 防摔 全包 " + std::to_string(n), "官方旗舰店", 8990 + i, n % 3 == 0 ? 0 : 1000,
            "3905"};
}

std::vector<FakeProduct> products(const std::string& source, std::size_t count) {
    std::vector<FakeProduct> list;
    list.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        list.push_back(product(source, n));
    }
    return list;
}

// The goodsId of a conversion request, as a search answer writes it.
std::string id_json(const std::string& source, const std::string& id) {
    return source == "jd" || source == "douyin" ? id : "\"" + id + "\"";
}

std::string convert_body(const std::string& source, const std::string& id) {
    return std::string("{\"pub_id\":\"") + mihuotong::config::pub_id + "\",\"source\":\"" + source +
           "\",\"goodsId\":" + id_json(source, id) + ",\"sid\":" + mihuotong::config::sid + "}";
}

// The five fakes, one per platform, in the order of `sources`.
struct Platforms {
    test_support::Certificates certs;
    test_support::TlsFiles tls = certs.make("union");
    std::vector<std::unique_ptr<UnionFake>> fakes;

    Platforms() {
        for (const char* s : sources) {
            fakes.push_back(union_fakes::make_fake(s, tls));
        }
    }
    void set(std::chrono::milliseconds latency, std::size_t count) {
        for (std::size_t i = 0; i < fakes.size(); ++i) {
            fakes[i]->set_latency(latency);
            fakes[i]->set_products(products(sources[i], count));
        }
    }
    std::size_t calls() const {
        std::size_t n = 0;
        for (const auto& f : fakes) {
            n += f->calls();
        }
        return n;
    }
    // What any fake refused: the gateway broke one of a platform's documented rules.
    std::vector<std::string> refusals() const {
        std::vector<std::string> all;
        for (const auto& f : fakes) {
            for (const auto& r : f->refusals()) {
                all.push_back(std::string(f->source()) + ": " + r);
            }
        }
        return all;
    }
};

// mihuotong-service with every platform on its union API, in a private directory of its own (its
// configuration file, catalogue and access tokens).
class Gateway {
  public:
    Gateway(const std::string& program, const Platforms& platforms, double calls_per_second,
            int client_searches_per_minute) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mihuotong-gateway-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir_ = pattern;
        std::string toml = "[service]\nca_file = \"" + platforms.tls.cert_file +
                           "\"\nclient_searches_per_minute = " + std::to_string(client_searches_per_minute) +
                           "\n";
        for (const auto& f : platforms.fakes) {
            toml += std::string("\n[") + f->source() + "]\nbackend = \"union\"\ngateway = \"" + f->gateway() +
                    "\"\ncalls_per_second = " + std::to_string(calls_per_second) + "\n" + f->keys_toml();
        }
        // The file holds the platforms' (made-up) secrets: the service reads it only when it is private.
        const std::string config = dir_ + "/gateway.toml";
        { std::ofstream(config) << toml; }
        ::chmod(config.c_str(), 0600);
        ::setenv("STATE_DIRECTORY", dir_.c_str(), 1);
        child_ = std::make_unique<test_support::Background>(
            program, std::vector<std::string>{"--listen", "127.0.0.1:0", "--db", dir_ + "/catalogue.sqlite",
                                              "--products-per-platform", "20", "--config", config});
        url_ = child_->wait_for_line("正在监听 ", 120);
        if (url_.empty()) {
            std::fprintf(stderr, "the service did not start:\n%s\n", child_->log().c_str());
        }
    }
    ~Gateway() {
        child_.reset();
        std::error_code ec;
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_, ec);
        }
    }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    bool started() const { return !url_.empty(); }
    const std::string& url() const { return url_; }
    int port() const { return std::atoi(url_.substr(url_.rfind(':') + 1).c_str()); }
    // The service's resident memory (VmRSS), in KiB; -1 when it is gone.
    long rss_kib() const {
        std::ifstream status("/proc/" + std::to_string(child_->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::atol(line.c_str() + 6);
            }
        }
        return -1;
    }

  private:
    std::string dir_;
    std::unique_ptr<test_support::Background> child_;
    std::string url_;
};

// Lets the five platforms' threads start each cycle together, as the window starts them.
class Barrier {
  public:
    explicit Barrier(int parties) : parties_(parties) {}
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const long generation = generation_;
        if (++arrived_ == parties_) {
            arrived_ = 0;
            ++generation_;
            cv_.notify_all();
            return;
        }
        cv_.wait(lock, [&] { return generation_ != generation; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const int parties_;
    int arrived_ = 0;
    long generation_ = 0;
};

// Runs `work(i)` for every platform at once, each on a thread of its own.
template <typename Work>
void on_five_threads(Work work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        threads.emplace_back([&work, i] { work(i); });
    }
    for (auto& t : threads) {
        t.join();
    }
}

// What went wrong, by kind, from any thread.
class Failures {
  public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[what];
    }
    bool any() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return !counts_.empty();
    }
    void print() const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [what, n] : counts_) {
            std::printf("  failed %ld x: %s\n", n, what.c_str());
        }
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, long> counts_;
};

getdata::Platform platform_of(std::size_t i) {
    return *getdata::platform_from_source(sources[i]);
}

// A search's rows, checked: a full page, each with its link.
void check_rows(const getdata::CallResult& r, std::size_t i, Failures& failures) {
    if (r.failure) {
        failures.add(std::string(sources[i]) + " search: " + r.failure->text);
        return;
    }
    if (r.rows.size() != page_size || r.requests != page_size + 1) {
        failures.add(std::string(sources[i]) + " search: " + std::to_string(r.rows.size()) + " rows, " +
                     std::to_string(r.requests) + " requests");
        return;
    }
    for (const auto& row : r.rows) {
        if (getdata::field_text(getdata::field_at(row, getdata::col_purchase_link)).empty()) {
            failures.add(std::string(sources[i]) + " search: a row without its link");
            return;
        }
    }
}

// Conversions of the ids of the first page, whose links the gateway keeps since the last search, one after
// another on one session of the client: the time from each conversion to the next (the first, which
// connects, left out).
std::vector<double> kept_round_trips(const getdata::Settings& s, const Platforms& platforms, std::size_t i,
                                     int conversions, Failures& failures) {
    const UnionFake& fake = *platforms.fakes[i];
    int asked = 0;
    std::size_t got = 0;
    std::vector<double> ms;
    Clock::time_point last{};
    const getdata::ConvertResult r = getdata::convert_each(
        s, platform_of(i),
        [&]() -> std::optional<std::string> {
            if (asked == conversions) {
                return std::nullopt;
            }
            return product(sources[i], static_cast<std::size_t>(asked++ % page_size)).id;
        },
        [&](getdata::Conversion&& c) {
            const auto now = Clock::now();
            if (!c.link || *c.link != fake.link_for(product(sources[i], got++ % page_size))) {
                failures.add(std::string(sources[i]) +
                             " kept conversion: " + (c.failure ? c.failure->text : "wrong link"));
            }
            if (last != Clock::time_point{}) {
                ms.push_back(ms_between(last, now));
            }
            last = now;
            return true;
        });
    if (r.failure || got != static_cast<std::size_t>(conversions)) {
        failures.add(std::string(sources[i]) +
                     " kept conversions: " + (r.failure ? r.failure->text : "cut short"));
    }
    return ms;
}

bool run_cycles(const Platforms& platforms, const getdata::Settings& s, int cycles, int conversions) {
    Failures failures;
    std::vector<std::vector<double>> cycle_ms(std::size(sources)), kept_ms(std::size(sources));
    Barrier barrier(static_cast<int>(std::size(sources)));
    std::size_t calls_before_kept = 0;
    on_five_threads([&](std::size_t i) {
        // The first cycle opens the gateway's connections to the platform (and fetches Douyin's token): not
        // counted.
        for (int c = 0; c <= cycles; ++c) {
            barrier.wait();
            const auto t0 = Clock::now();
            const getdata::CallResult r =
                getdata::search(s, platform_of(i), 1, page_size, "手机壳 第" + std::to_string(c) + "轮");
            const auto t1 = Clock::now();
            check_rows(r, i, failures);
            if (c > 0) {
                cycle_ms[i].push_back(ms_between(t0, t1));
            }
        }
        barrier.wait();
        if (i == 0) {
            calls_before_kept = platforms.calls();
        }
        barrier.wait();
        kept_ms[i] = kept_round_trips(s, platforms, i, conversions, failures);
    });
    if (platforms.calls() != calls_before_kept) {
        failures.add("kept conversions made " + std::to_string(platforms.calls() - calls_before_kept) +
                     " upstream calls");
    }

    std::printf(
        "Search cycle per platform, five at once (%d cycles after one to warm up; fakes answer after "
        "%.0f ms):\n",
        cycles, upstream_ms);
    std::printf("  %-7s %10s %8s %10s %10s %7s\n", "", "cycle p50", "R p50", "21R+100ms", "bound", "ratio");
    bool met = true;
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        const double cycle = median(cycle_ms[i]);
        const double r = median(kept_ms[i]);
        const double base = 21 * r + 2 * upstream_ms;
        const double ratio = cycle / base;
        met = met && ratio <= 1.1;
        std::printf("  %-7s %7.1f ms %5.2f ms %7.1f ms %7.1f ms %7.3f  %s\n", sources[i], cycle, r, base,
                    1.1 * base, ratio, ratio <= 1.1 ? "ok" : "over");
    }
    std::printf("  goal: ratio <= 1.1 on every platform: %s\n", met ? "met" : "missed");
    failures.print();
    return !failures.any();
}

std::unique_ptr<httplib::Client> client_of(const Gateway& g) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", g.port());
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(30, 0);
    return c;
}

// "code" of a protocol answer; -1 when there is none.
int answer_code(const httplib::Result& r, std::size_t* items = nullptr) {
    if (!r || r->status != 200) {
        return -1;
    }
    rapidjson::Document d;
    d.Parse(r->body.c_str(), r->body.size());
    if (!d.IsObject() || !d.HasMember("code") || !d["code"].IsInt()) {
        return -1;
    }
    if (items != nullptr) {
        *items = d.HasMember("data") && d["data"].IsArray() ? d["data"].Size() : 0;
    }
    return d["code"].GetInt();
}

bool run_cost(const Platforms& platforms, const Gateway& g, int rounds) {
    Failures failures;
    auto c = client_of(g);
    std::vector<std::vector<double>> kept(std::size(sources));
    std::vector<double> all, floor;
    const std::size_t calls_before = platforms.calls();
    const int warm_up = 100;
    for (int k = 0; k < warm_up + rounds; ++k) {
        for (std::size_t i = 0; i < std::size(sources); ++i) {
            const std::string body =
                convert_body(sources[i], product(sources[i], static_cast<std::size_t>(k % page_size)).id);
            const auto t0 = Clock::now();
            const auto r = c->Post("/union/convert", body, "application/json");
            const double ms = ms_between(t0, Clock::now());
            if (answer_code(r) != 0) {
                failures.add(std::string(sources[i]) + " conversion: " + (r ? r->body : "no answer"));
            }
            if (k >= warm_up) {
                kept[i].push_back(ms);
                all.push_back(ms);
            }
        }
        const auto t0 = Clock::now();
        const auto r = c->Get("/stats");
        const double ms = ms_between(t0, Clock::now());
        if (!r || r->status != 200) {
            failures.add("/stats: no answer");
        }
        if (k >= warm_up) {
            floor.push_back(ms);
        }
    }
    if (platforms.calls() != calls_before) {
        failures.add("kept conversions made " + std::to_string(platforms.calls() - calls_before) +
                     " upstream calls");
    }
    std::printf(
        "\nThe gateway's own cost: kept-link conversions on one kept-alive connection (%d each, after "
        "%d to warm up):\n",
        rounds, warm_up);
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        std::printf("  %-7s p50 %.3f ms  p99 %.3f ms\n", sources[i], median(kept[i]),
                    percentile(kept[i], 0.99));
    }
    const double m = median(all);
    std::printf("  all     p50 %.3f ms  p99 %.3f ms\n", m, percentile(all, 0.99));
    std::printf("  floor   p50 %.3f ms  p99 %.3f ms   (GET /stats on the same connection: no backend)\n",
                median(floor), percentile(floor, 0.99));
    std::printf("  goal: kept-link conversion p50 <= 0.2 ms: %s (%.3f ms above the floor)\n",
                m <= 0.2 ? "met" : "missed", m - median(floor));
    failures.print();
    return !failures.any();
}

bool run_memory(const std::string& program, Platforms& platforms, long searches, int clients,
                std::size_t pages) {
    // Links are made anew for each search from a list larger than the kept links of a platform.
    platforms.set(0ms, pages * page_size);
    for (auto& f : platforms.fakes) {
        f->set_recording(false);
    }
    // Neither the platforms' rate nor the per-client limit may refuse a search.
    const Gateway g(program, platforms, 100000, 1000000);
    if (!g.started()) {
        return false;
    }
    Failures failures;
    std::vector<long> marks;  // every tenth of the run
    for (int tenth = 1; tenth <= 10; ++tenth) {
        marks.push_back(searches * tenth / 10);
    }
    std::vector<long> rss(marks.size(), 0);
    std::vector<double> seconds(marks.size(), 0);
    const long rss_start = g.rss_kib();
    std::atomic<long> next{0}, done{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            auto c = client_of(g);
            for (long k; (k = next++) < searches;) {
                const std::size_t i = static_cast<std::size_t>(k) % std::size(sources);
                const int page =
                    static_cast<int>((static_cast<std::size_t>(k) / std::size(sources)) % pages) + 1;
                const std::string keyword = "内存 " + std::to_string(k);
                std::size_t items = 0;
                const auto r = c->Post("/union/search", bench::search_body(sources[i], keyword.c_str(), page),
                                       "application/json");
                if (answer_code(r, &items) != 0 || items != page_size) {
                    failures.add(std::string(sources[i]) +
                                 " search: " + (r ? r->body.substr(0, 200) : std::string("no answer")));
                }
                const long n = ++done;
                for (std::size_t m = 0; m < marks.size(); ++m) {
                    if (n == marks[m]) {
                        rss[m] = g.rss_kib();
                        seconds[m] = std::chrono::duration<double>(Clock::now() - t0).count();
                    }
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::printf(
        "\nThe service's memory over %ld searches with distinct keywords (%d clients, fakes at 0 ms, "
        "%zu products per platform):\n",
        searches, clients, pages * page_size);
    std::printf("  at start  %7.1f MiB\n", static_cast<double>(rss_start) / 1024);
    for (std::size_t m = 0; m < marks.size(); ++m) {
        std::printf("  %7ld   %7.1f MiB   after %.1f s\n", marks[m], static_cast<double>(rss[m]) / 1024,
                    seconds[m]);
    }
    const auto mib = [](long kib) { return static_cast<double>(kib) / 1024; };
    std::printf("  growth: %+.1f MiB from %ld to %ld, %+.1f MiB from %ld to %ld\n", mib(rss[4] - rss[0]),
                marks[0], marks[4], mib(rss[9] - rss[4]), marks[4], marks[9]);
    if (seconds.back() < 60) {
        // Every search comes from 127.0.0.1, and the per-client count keeps the time of each of its searches
        // in the last minute (some 50 bytes each): memory that grows until the run is a minute old.
        std::printf(
            "  note: the run took under a minute; the per-client count keeps the time of each search of "
            "the last minute (one\n        address here), so part of the growth stops only then (try "
            "--searches 250000)\n");
    }
    failures.print();
    return !failures.any();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"mihuotong-service as a gateway in front of loopback fakes of the platforms' APIs"};
    std::string program = MIHUOTONG_SERVICE_PATH;
    int cycles = 12;
    int conversions = 200;
    int rounds = 2000;
    long searches = 100000;
    int clients = 8;
    std::size_t pages = 2500;
    bool skip_memory = false;
    app.add_option("--service", program, "the mihuotong-service program")->capture_default_str();
    app.add_option("--cycles", cycles, "search cycles per platform, each with a new keyword")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000));
    app.add_option("--conversions", conversions, "kept-link conversions per platform that give R")
        ->capture_default_str()
        ->check(CLI::Range(2, 1000000));
    app.add_option("--rounds", rounds, "kept-link conversions per platform on one connection")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000000));
    app.add_option("--searches", searches, "searches with distinct keywords for the memory run")
        ->capture_default_str()
        ->check(CLI::Range(10L, 100000000L));
    app.add_option("--clients", clients, "client threads of the memory run")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--pages", pages, "pages of 20 products each fake lists in the memory run")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    app.add_flag("--skip-memory", skip_memory, "leave the memory run out");
    CLI11_PARSE(app, argc, argv);

    // The gateway makes a page's links in parallel, each call on a connection of its own, and the fakes'
    // HTTP library serves each connection on a thread for as long as it stays open.
    test_support::set_serving_threads(96);
    Platforms platforms;
    if (!platforms.certs.ok()) {
        std::fprintf(stderr, "openssl could not make the test certificate\n");
        return 1;
    }
    platforms.set(std::chrono::milliseconds(static_cast<long>(upstream_ms)), page_size);
    bool ok = true;
    {
        // A high rate, so that the quota never paces the cycles: JD and Douyin make 21 calls a cycle.
        const Gateway g(program, platforms, 1000, 1000000);
        if (!g.started()) {
            return 1;
        }
        getdata::Settings s{g.url(), mihuotong::config::pub_id, mihuotong::config::sid};
        ok = run_cycles(platforms, s, cycles, conversions) && ok;
        ok = run_cost(platforms, g, rounds) && ok;
    }
    if (!skip_memory) {
        ok = run_memory(program, platforms, searches, clients, pages) && ok;
    }
    for (const auto& r : platforms.refusals()) {
        std::printf("  a fake refused a call: %s\n", r.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
