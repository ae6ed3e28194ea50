// mihuotong-service: a small affiliate service with a generated catalogue, for trying, testing and measuring
// the program without the real one.
#include <pthread.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commandline/checks.h"
#include "commandline/errors.h"
#include "commandline/help.h"
#include "faults.h"
#include "gateway/config.h"
#include "mihuotong/config.h"
#include "server.h"

namespace svc = mihuotong::service;

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// The program's folder in an XDG base directory: `variable` when it names an absolute path, else
// `under_home` in the home directory.
std::string xdg_dir(const char* variable, const char* under_home) {
    const char* set = std::getenv(variable);
    const char* home = std::getenv("HOME");
    const std::string base = set != nullptr && *set == '/'
                                 ? std::string(set)
                                 : std::string(home != nullptr ? home : ".") + "/" + under_home;
    return base + "/mihuotong";
}

std::string default_db_path() {
    return xdg_dir("XDG_DATA_HOME", ".local/share") + "/catalogue.sqlite";
}

// Where a backend keeps what outlives a run: systemd's state directory (the first, when it names several),
// else the XDG one. Made, private, when missing; empty when that fails.
std::string state_directory() {
    std::string dir;
    if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd != nullptr && *systemd == '/') {
        dir = std::string(systemd).substr(0, std::string(systemd).find(':'));
    } else {
        dir = xdg_dir("XDG_STATE_HOME", ".local/state");
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return {};
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    return dir;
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
        say("被替换的商品库中记录的点击：" + std::to_string(r.clicks_carried) + " 条已保留，" +
            std::to_string(r.clicks_dropped) + " 条已丢弃（其商品不在新商品库中）");
    }
    if (!r.clicks_unreadable.empty()) {
        say("无法读取被替换的商品库中记录的点击（" + r.clicks_unreadable + "）；新商品库中没有这些点击");
    }
}

// "淘宝 联盟接口，京东 转发服务，…": what answers for each platform, without a key.
std::string backends_summary(const svc::GatewayConfig& g) {
    std::string out;
    for (const auto& p : svc::platforms()) {
        const auto it = g.platforms.find(p.source);
        const svc::BackendKind kind =
            it == g.platforms.end() ? svc::BackendKind::catalogue : it->second.backend;
        out += std::string(out.empty() ? "" : "，") + p.label + " " +
               (kind == svc::BackendKind::union_api ? "联盟接口"
                : kind == svc::BackendKind::relay   ? "转发服务"
                                                    : "商品库");
    }
    return out;
}

// Every client holds a descriptor: a thousand of them need more than the usual soft limit of 1024.
void raise_open_file_limit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// Option values are checked here, before CLI11 converts them, so that a refusal says in Chinese what the
// option takes: "须为 WHAT，而不是“TEXT”", after the option's name.
template <typename Number>
CLI::Validator number_from(Number low, Number high, const std::string& what) {
    const auto check = [=](const std::string& text) {
        Number n{};
        const char* end = text.data() + text.size();
        const auto [at, ec] = std::from_chars(text.data(), end, n);
        if (text.empty() || ec != std::errc() || at != end || !(n >= low && n <= high))
            return commandline::Checked<Number>::fail("须为 " + what + "，而不是“" + text + "”");
        return commandline::Checked<Number>::ok(n);
    };
    return commandline::validator(check, what);
}

// "选项 --seed 须为 …": the checks' reasons go on from the option's name.
std::string option_then_reason(const std::string& option, const std::string& reason) {
    return "选项 " + option + " " + reason;
}

const char* const help_footer = R"(推广网关：
  --config 指定的 TOML 文件为每个平台选择后端：catalogue（本服务的商品库，默认）、union（平台自己
  的联盟开放接口，用推广者自己的密钥）或 relay（另一个讲同样协议的推广服务）。文件中有密钥：同组或
  其他用户可读写、或属于其他用户的文件会被拒绝。详见 mihuotong-service(1) 和 docs/publishers.md。

接口：
  POST /union/search、/union/convert、/union/jingxuan   搜索、转链、精选（JSON）
  GET  /go/平台/商品编号?pub=推广者                       记录一次点击，显示商品页
  GET  /img/编号.扩展名                                   缩略图
  GET  /stats                                             计数（JSON）

能够应答时在标准错误输出一行“正在监听 http://主机:端口”；其余日志也写到标准错误。SIGINT 或
SIGTERM 使服务停止：不再接受连接，被延迟的应答以状态 503 结束，挂起的请求和保持的连接关闭。

退出状态：
  0    收到 SIGINT 或 SIGTERM 后停止
  1    无法监听（例如端口已被占用），或无法打开、填充商品库
  2    用法错误，或配置文件无效、不安全
  130  填充或读取商品库时收到 SIGINT（收到 SIGTERM 时为 143）；商品库保持原样
)";

struct Parsed {
    svc::ServiceOptions options;
    std::string db;
    std::string config;
};

// Reads the command line into `parsed`. Returns the exit status when the run ends here (help, a usage
// error), else -1.
int parse_command_line(int argc, char** argv, Parsed& parsed) {
    CLI::App app{
        "觅货通参考推广服务：带生成商品库的联盟接口（搜索、转链、精选、缩略图、统计），不用外部服务\n"
        "就能试用、测试和测量觅货通。",
        "mihuotong-service"};
    // The help has always listed an option's names as they are declared ("-h,--help").
    app.formatter(std::make_shared<commandline::HelpFormatter>(30, ","));
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示本说明并退出。");
    app.footer(help_footer);
    app.allow_extras();
    const std::string default_listen = std::string(mihuotong::config::refservice_host) + ":" +
                                       std::to_string(mihuotong::config::refservice_port);
    std::string listen = default_listen;
    parsed.db = default_db_path();
    std::uint64_t seed = 1;
    int per_platform = 300;
    long latency_ms = 0;
    double fault_rate = 0;
    std::vector<std::string> fault_names;
    std::vector<std::string> publishers;
    app.add_option("--listen", listen,
                   "监听的地址和端口，端口 0 表示任选一个空闲端口；\n默认 " + default_listen + "。")
        ->option_text("HOST:PORT");
    app.add_option("--db", parsed.db, "商品库文件，缺少时生成；\n默认 " + parsed.db + "。")
        ->option_text("PATH");
    app.add_option("--seed", seed, "商品库和故障计划的种子；默认 1。")
        ->option_text("N")
        ->check(
            number_from<std::uint64_t>(0, UINT64_MAX, "0 到 " + std::to_string(UINT64_MAX) + " 之间的整数"));
    app.add_option("--products-per-platform", per_platform, "每个平台的商品数；默认 300。")
        ->option_text("N")
        ->check(number_from(20, 1000000, "20 到 1000000 之间的整数"));
    const long max_latency = mihuotong::config::refservice_max_latency_ms;
    app.add_option(
           "--latency-ms", latency_ms,
           "每个应答至少在请求到达这么多毫秒之后才发出（搜索、转链在此期间完成），模拟远处的服务；默认 0。")
        ->option_text("MS")
        ->check(number_from(0L, max_latency, "0 到 " + std::to_string(max_latency) + " 之间的整数"));
    app.add_option("--fault-rate", fault_rate, "出错的协议请求所占的比例；默认 0。")
        ->option_text("P")
        ->check(number_from(0.0, 1.0, "0 到 1 之间的数"));
    app.add_option("--fault", fault_names,
                   "故障种类，用逗号分隔：http500（状态 500）、notjson（HTML 页面）、\n"
                   "reset（重置连接）、hang（不应答，直到客户端放弃或服务停止）；\n默认除 hang 以外的全部。")
        ->option_text("KIND,...")
        ->delimiter(',');
    app.add_option("--publisher", publishers, "另一个已知的推广者 pub_id，可重复。")->option_text("ID");
    app.add_option("--config", parsed.config,
                   "推广网关的配置文件（TOML）：各平台用商品库、联盟接口还是转发服务；\n"
                   "不给时五个平台都用商品库。")
        ->option_text("FILE");

    std::string problem;
    try {
        app.parse(argc, argv);
        if (!app.remaining().empty()) {
            problem = commandline::unrecognised({app.remaining().front()});  // the first is the one to fix
        }
    } catch (const CLI::CallForHelp& e) {
        std::fputs(commandline::help_text(app, nullptr).c_str(), stdout);
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
        problem = commandline::parse_problem(e, &app, args, option_then_reason);
    }
    svc::ServiceOptions& o = parsed.options;
    if (problem.empty() && !parsed.config.empty()) {
        svc::GatewayConfig gateway;
        if (!svc::load_config(parsed.config, gateway, problem)) {
            say(problem);
            return exit_usage;
        }
        if (gateway.listen && app.count("--listen") == 0) {
            listen = *gateway.listen;
        }
        o.gateway = std::move(gateway);
    }
    const bool read = problem.empty() && svc::parse_listen_address(listen, o.host, o.port, problem) &&
                      svc::parse_faults(fault_names, o.faults, problem);
    if (!read) {
        say(commandline::usage_error("mihuotong-service", problem));
        return exit_usage;
    }
    if (o.faults.empty()) {
        o.faults = {svc::Fault::http500, svc::Fault::notjson, svc::Fault::reset};
    }
    o.catalogue = {parsed.db, seed, per_platform};
    o.publishers = publishers;
    o.latency_ms = latency_ms;
    o.fault_rate = fault_rate;
    o.fault_seed = seed;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Parsed parsed;
    if (const int status = parse_command_line(argc, argv, parsed); status >= 0) {
        return status;
    }
    svc::ServiceOptions& options = parsed.options;
    raise_open_file_limit();
    // A log line written to a reader that has gone (stderr piped into head) must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    std::future<int> stop_signal = take_stop_signals();
    options.catalogue.stop = &stop_requested;
    options.catalogue.notice = say;
    options.log = say;
    if (options.gateway) {
        options.state_dir = state_directory();
    }

    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto service = svc::Service::create(options, error);
    if (!service && stop_requested) {
        // Stopped before the catalogue was ready: the status a shell gives a command ended by the signal.
        const int sig = stop_signal.get();
        say(std::string("正在停止（") + signal_name(sig) + "）：" + error);
        return 128 + sig;
    }
    if (!service) {
        say(error);
        return exit_failed;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", secs);
    say("商品库 " + parsed.db + "（" + std::to_string(service->catalogue().product_count()) + " 件商品" +
        (service->catalogue().filled() ? "，新填充" : "") + "，" + took + " 秒）");
    report_clicks(service->catalogue().fill_report());
    if (options.gateway) {
        say("配置 " + options.gateway->path + "：" + backends_summary(*options.gateway));
    }
    service->start();
    std::fprintf(stderr, "正在监听 %s\n", service->base_url().c_str());
    std::fflush(stderr);

    const int sig = stop_signal.get();
    say(std::string("正在停止（") + signal_name(sig) + "）");
    service.reset();
    return 0;
}
