// mihuotong-cli: the affiliate service client on the command line, for scripts and for looking at what the
// service answers without the window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "format.h"
#include "getdata/getdata.h"
#include "getdata/http.h"
#include "mihuotong/config.h"
#include "options.h"

namespace {

using getdata::Platform;

constexpr int exit_ok = 0;
constexpr int exit_platform_failed = 1;
constexpr int exit_usage = 2;

enum class Operation { Search, Featured };

struct Request {
    Operation operation = Operation::Search;
    std::vector<Platform> platforms;
    long long page = 1;
    long long page_size = 20;
    std::string format = "table";
    getdata::Settings settings;
    std::string keyword;
};

// The raw option texts; they are checked after parsing so that every message is ours.
// An option given with an empty value is refused, so "given" and "empty" are kept apart.
struct RawOptions {
    std::optional<std::string> platforms, page, page_size, format, service, pub_id, sid, keyword;
    bool help = false;
};

void print_err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

std::string help_text() {
    const getdata::Settings d = getdata::build_settings();
    return "觅货通命令行：向联盟服务查询淘宝、京东、拼多多、唯品会、抖音的商品，输出带推广购买链接的商品行。"
           "\n"
           "\n"
           "用法：\n"
           "  mihuotong-cli search   [--platform 列表] [--page N] [--page-size N] [--format table|json|csv]\n"
           "                         [--service 地址] [--pub-id ID] [--sid SID] 关键词\n"
           "  mihuotong-cli featured --platform 平台 [--page N] [--format table|json|csv] [--service 地址]\n"
           "                         [--pub-id ID]\n"
           "  mihuotong-cli --help\n"
           "\n"
           "子命令：\n"
           "  search     按关键词搜索：每个平台取一页商品，再把每个商品换成推广购买链接。\n"
           "  featured   取一个平台的一页精选商品（淘宝、京东、拼多多、唯品会；抖音没有精选列表）。\n"
           "\n"
           "选项：\n"
           "  --platform 列表  平台的 source "
           "名称，多个用英文逗号分隔：jd（京东）、pdd（拼多多）、taobao（淘宝）、\n"
           "                   vip（唯品会）、douyin（抖音）。search 默认五个平台，顺序为 "
           "jd,pdd,taobao,vip,douyin；\n"
           "                   featured "
           "必须指定一个平台。每个平台在自己的线程上查询，输出按这里列出的顺序分组。\n"
           "  --page N         页码，从 1 开始，默认 1。\n"
           "  --page-size N    每页商品数（仅 search），1 到 " +
           std::to_string(mihuotong::config::cli_max_page_size) +
           "，默认 20。\n"
           "  --format 格式    输出格式，默认 table：\n"
           "                     table  对齐的表格，汉字等全角字符按两列宽计算；单元格超过 " +
           std::to_string(mihuotong::config::cli_table_max_cell_width) +
           " 列宽时截断，\n"
           "                            以“…”结尾（需要完整的链接等内容时请用 json 或 csv）。\n"
           "                     json   一个 JSON 数组，每个商品一个对象，键依次为 "
           "platform、shop_name、goods_name、\n"
           "                            "
           "market_price、price、sales_tip、purchase_link、thumbnail_url；platform 是\n"
           "                            平台中文名（如“京东”）；缺少的字段为 "
           "null；文字为字符串，数字为数字，\n"
           "                            服务给出的数字保留原样的位数。\n"
           "                     csv    RFC 4180 格式：第一行是上面的键名，每行以 CRLF "
           "结束，含逗号、引号或换行的\n"
           "                            字段加双引号，字段内的引号写两次。\n"
           "  --service 地址   联盟服务地址，http:// 或 https:// 开头，默认 " +
           d.base_url +
           "。\n"
           "  --pub-id ID      推广者账号，6 位数字，默认 " +
           d.pub_id +
           "。\n"
           "  --sid SID        站点编号，4 位数字（仅 search），默认 " +
           d.sid +
           "。\n"
           "  -h, --help       显示本说明。\n"
           "\n"
           "关键词原样发送，不去除空格；以“-”开头的关键词请写在 -- 之后，例如：mihuotong-cli search -- "
           "-手机壳\n"
           "\n"
           "输出：商品行写到标准输出；错误和进度写到标准错误（中文）。标准错误是终端时，每个平台完成后显示一"
           "行进度。\n"
           "某个平台失败时，原因写到标准错误，其他平台的商品照常输出。\n"
           "\n"
           "退出状态：\n"
           "  0  每个平台都有回应（找到商品或没有商品）\n"
           "  1  至少一个平台失败（原因见标准错误）\n"
           "  2  用法错误（选项或参数不正确）\n";
}

// A usage error: the reason and the way to the help text, exit status 2.
int usage_error(const std::string& why) {
    print_err("用法错误：" + why + "\n运行 mihuotong-cli --help 查看用法。\n");
    return exit_usage;
}

// CLI11's own complaints are in English; name the kind of mistake in Chinese and keep the option it concerns.
std::string parse_error_text(const CLI::ParseError& e) {
    std::string what = e.what();
    const std::size_t colon = what.find(':');
    const std::string option =
        !what.empty() && what[0] == '-' && colon != std::string::npos ? what.substr(0, colon) : std::string();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        return option.empty() ? "选项的取值个数不对" : "选项 " + option + " 缺少取值或重复出现";
    }
    return "无法解析命令行" + (option.empty() ? std::string() : "（" + option + "）");
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

// Stores a checked value in target, or the reason it was refused in why.
template <class T, class U>
bool accept(cli::Checked<T> checked, U& target, std::string& why) {
    if (!checked.value) {
        why = std::move(checked.error);
        return false;
    }
    target = std::move(*checked.value);
    return true;
}

std::string check_platforms(const RawOptions& raw, Operation op, std::vector<Platform>& platforms) {
    if (!raw.platforms) {
        if (op == Operation::Featured)
            return "featured 需要 --platform 指定一个平台（taobao、jd、pdd 或 vip）";
        platforms.assign(std::begin(cli::default_platforms), std::end(cli::default_platforms));
        return {};
    }
    std::string why;
    if (!accept(cli::parse_platforms(*raw.platforms), platforms, why))
        return why;
    if (op == Operation::Featured && platforms.size() != 1)
        return "featured 只接受一个平台";
    if (op == Operation::Featured && platforms.front() == Platform::Douyin)
        return "抖音（douyin）没有精选列表";
    return {};
}

// Fills the request from the raw texts; an empty string when all is well, else the reason.
std::string check_options(const RawOptions& raw, Operation op, Request& req) {
    using mihuotong::config::cli_max_page_size;
    req.operation = op;
    req.settings = getdata::build_settings();
    std::string why = check_platforms(raw, op, req.platforms);
    const bool ok =
        why.empty() &&
        (!raw.page || accept(cli::parse_bounded(*raw.page, 1, LLONG_MAX, "页码（--page）"), req.page, why)) &&
        (!raw.page_size ||
         accept(cli::parse_bounded(*raw.page_size, 1, cli_max_page_size, "每页商品数（--page-size）"),
                req.page_size, why)) &&
        (!raw.format || accept(cli::parse_format(*raw.format), req.format, why)) &&
        (!raw.service || accept(cli::parse_service_url(*raw.service), req.settings.base_url, why)) &&
        (!raw.pub_id ||
         accept(cli::parse_digits(*raw.pub_id, 6, "推广者账号（--pub-id）"), req.settings.pub_id, why)) &&
        (!raw.sid || accept(cli::parse_digits(*raw.sid, 4, "站点编号（--sid）"), req.settings.sid, why));
    if (!ok || op == Operation::Featured)
        return why;
    if (!raw.keyword)
        return "缺少搜索关键词";
    if (raw.keyword->empty())
        return "搜索关键词不能为空";
    req.keyword = *raw.keyword;
    return {};
}

getdata::CallResult call_platform(const Request& req, Platform p) {
    if (req.operation == Operation::Featured) {
        return getdata::featured(req.settings, p, req.page);
    }
    return getdata::search(req.settings, p, req.page, req.page_size, req.keyword);
}

std::string label_of(Platform p) {
    return std::string(getdata::platform_info(p).label);
}

// The client's reasons usually name the platform already; name it once in any case.
std::string failure_line(Platform p, const std::string& reason) {
    const std::string label = label_of(p);
    const bool named = reason.compare(0, label.size(), label) == 0;
    return (named ? "" : label + "：") + reason + "\n";
}

void report_progress(Platform p, const getdata::CallResult& r) {
    // One fputs per line: stdio locks the stream for the call, so lines from several threads never mix.
    const std::string line =
        label_of(p) + (r.failure ? "：失败" : "：完成") + "，" + std::to_string(r.rows.size()) + " 个商品\n";
    print_err(line);
}

// One thread per platform, as the window does; each writes only its own slot of the results.
std::vector<getdata::CallResult> run_platforms(const Request& req, bool progress) {
    std::vector<getdata::CallResult> results(req.platforms.size());
    auto work = [&req, &results, progress](std::size_t i) {
        results[i] = call_platform(req, req.platforms[i]);
        if (progress)
            report_progress(req.platforms[i], results[i]);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < req.platforms.size(); ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: this platform runs here instead of being lost
        }
    }
    for (auto& t : threads)
        t.join();
    return results;
}

std::string format_rows(const getdata::ProductList& rows, const std::string& format) {
    if (format == "json")
        return cli::format_json(rows);
    if (format == "csv")
        return cli::format_csv(rows);
    return cli::format_table(rows, mihuotong::config::cli_table_max_cell_width);
}

int run(const Request& req) {
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    if (progress) {
        std::string names;
        for (Platform p : req.platforms)
            names += (names.empty() ? "" : "、") + label_of(p);
        print_err("正在查询 " + names + " ……\n");
    }
    const std::vector<getdata::CallResult> results = run_platforms(req, progress);

    getdata::ProductList rows;
    int status = exit_ok;
    for (std::size_t i = 0; i < results.size(); ++i) {
        rows.insert(rows.end(), results[i].rows.begin(), results[i].rows.end());
        if (results[i].failure) {
            print_err(failure_line(req.platforms[i], *results[i].failure));
            status = exit_platform_failed;
        }
    }
    const std::string out = format_rows(rows, req.format);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        print_err("写入标准输出失败\n");
        return exit_platform_failed;
    }
    if (progress)
        print_err("共 " + std::to_string(rows.size()) + " 个商品\n");
    return status;
}

void add_text_option(CLI::App& cmd, const std::string& name, std::optional<std::string>& target) {
    cmd.add_option_function<std::string>(name, [&target](const std::string& v) { target = v; });
}

void add_common_options(CLI::App& cmd, RawOptions& raw) {
    cmd.set_help_flag();
    cmd.add_flag("-h,--help", raw.help);
    add_text_option(cmd, "--platform", raw.platforms);
    add_text_option(cmd, "--page", raw.page);
    add_text_option(cmd, "--format", raw.format);
    add_text_option(cmd, "--service", raw.service);
    add_text_option(cmd, "--pub-id", raw.pub_id);
    cmd.allow_extras();
}

int main_checked(int argc, char** argv) {
    CLI::App app("mihuotong-cli");
    RawOptions raw;
    app.set_help_flag();
    app.add_flag("-h,--help", raw.help);
    app.allow_extras();

    CLI::App* search = app.add_subcommand("search");
    add_common_options(*search, raw);
    add_text_option(*search, "--page-size", raw.page_size);
    add_text_option(*search, "--sid", raw.sid);
    add_text_option(*search, "KEYWORD", raw.keyword);

    CLI::App* featured = app.add_subcommand("featured");
    add_common_options(*featured, raw);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usage_error(parse_error_text(e));
    }
    if (raw.help) {
        std::fputs(help_text().c_str(), stdout);
        return exit_ok;
    }
    for (const CLI::App* cmd : {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(search),
                                static_cast<const CLI::App*>(featured)}) {
        const std::vector<std::string> extra = cmd->remaining();
        if (!extra.empty())
            return usage_error("无法识别的参数：" + join(extra));
    }
    if (!search->parsed() && !featured->parsed()) {
        return usage_error("需要子命令 search 或 featured");
    }
    const Operation op = search->parsed() ? Operation::Search : Operation::Featured;
    Request req;
    if (const std::string why = check_options(raw, op, req); !why.empty()) {
        return usage_error(why);
    }
    getdata::http::global_init();
    return run(req);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return main_checked(argc, argv);
    } catch (const std::exception& e) {
        print_err(std::string("内部错误：") + e.what() + "\n");
        return exit_platform_failed;
    }
}
