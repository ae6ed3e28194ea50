// mihuotong-cli: the affiliate service client on the command line, for scripts and for looking at what the
// service answers without the window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "format.h"
#include "getdata/getdata.h"
#include "getdata/http.h"
#include "help.h"
#include "mihuotong/config.h"
#include "options.h"

namespace {

using getdata::Platform;

constexpr int exit_ok = 0;
constexpr int exit_platform_failed = 1;
constexpr int exit_usage = 2;

enum class Operation { Search, Featured };

// What one run asks of the service; the command line fills it, starting from these defaults.
struct Request {
    Operation operation = Operation::Search;
    std::vector<Platform> platforms{std::begin(cli::default_platforms), std::end(cli::default_platforms)};
    long long page = 1;
    long long page_size = 20;
    std::string format = "table";
    getdata::Settings settings = getdata::build_settings();
    std::string keyword;
};

void print_err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

// ---------------------------------------------------------------------------------------------------------
// Running a request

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

// ---------------------------------------------------------------------------------------------------------
// The command line

// One subcommand: its arguments and options, read by CLI11, and what runs once they are read.
struct Command {
    CLI::App* app;
    std::function<int()> run;
};

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const auto& s : items)
        out += (out.empty() ? "" : separator) + s;
    return out;
}

// The options that more than one subcommand takes; each explanation ends with the default it starts from.

void add_page(CLI::App& cmd, long long& page) {
    cmd.add_option("--page", page, "页码，从 1 开始，默认 " + std::to_string(page) + "。")
        ->option_text("N")
        ->transform(cli::bounded(1, LLONG_MAX, "页码"));
}

void add_format(CLI::App& cmd, std::string& format) {
    cmd.add_option("--format", format,
                   "输出格式：table、json 或 csv（见下文“输出格式”），默认 " + format + "。")
        ->option_text("格式")
        ->transform(cli::output_format());
}

void add_service_and_publisher(CLI::App& cmd, getdata::Settings& settings) {
    cmd.add_option("--service", settings.base_url,
                   "联盟服务地址，http:// 或 https:// 开头，默认 " + settings.base_url + "。")
        ->option_text("地址")
        ->transform(cli::service_url());
    cmd.add_option("--pub-id", settings.pub_id, "推广者账号，6 位数字，默认 " + settings.pub_id + "。")
        ->option_text("ID")
        ->transform(cli::digits(6, "推广者账号"));
}

Command add_search(CLI::App& app) {
    auto req = std::make_shared<Request>();
    req->operation = Operation::Search;
    CLI::App* cmd =
        app.add_subcommand("search", "按关键词搜索：每个平台取一页商品，再把每个商品换成推广购买链接。");
    cmd->add_option("关键词", req->keyword,
                    "要搜索的关键词，原样发送，不去除空格；以“-”开头的关键词请写在 -- 之后，\n"
                    "例如：mihuotong-cli search -- -手机壳")
        ->required()
        ->transform(cli::non_empty("搜索关键词"));
    cmd->add_option_function<std::string>(
           "--platform",
           [req](const std::string& list) {
               const cli::Checked<std::vector<Platform>> checked = cli::parse_platforms(list);
               if (checked.value)
                   req->platforms = *checked.value;
           },
           "平台的 source 名称，多个用英文逗号分隔：jd（京东）、pdd（拼多多）、\n"
           "taobao（淘宝）、vip（唯品会）、douyin（抖音）。默认五个平台，顺序为\n"
           "jd,pdd,taobao,vip,douyin。每个平台在自己的线程上查询，输出按这里列出的\n"
           "顺序分组。")
        ->option_text("列表")
        ->transform(cli::platform_list());
    add_page(*cmd, req->page);
    cmd->add_option("--page-size", req->page_size,
                    "每页商品数，1 到 " + std::to_string(mihuotong::config::cli_max_page_size) + "，默认 " +
                        std::to_string(req->page_size) + "。")
        ->option_text("N")
        ->transform(cli::bounded(1, mihuotong::config::cli_max_page_size, "每页商品数"));
    add_format(*cmd, req->format);
    add_service_and_publisher(*cmd, req->settings);
    cmd->add_option("--sid", req->settings.sid, "站点编号，4 位数字，默认 " + req->settings.sid + "。")
        ->option_text("SID")
        ->transform(cli::digits(4, "站点编号"));
    return {cmd, [req] { return run(*req); }};
}

Command add_featured(CLI::App& app) {
    auto req = std::make_shared<Request>();
    req->operation = Operation::Featured;
    CLI::App* cmd = app.add_subcommand(
        "featured", "取一个平台的一页精选商品（淘宝、京东、拼多多、唯品会；抖音没有精选列表）。");
    cmd->add_option_function<std::string>(
           "--platform",
           [req](const std::string& source) {
               if (auto platform = cli::parse_featured_platform(source).value)
                   req->platforms = {*platform};
           },
           "必须指定一个平台：jd（京东）、pdd（拼多多）、taobao（淘宝）或 vip（唯品会）。")
        ->option_text("平台")
        ->required()
        ->transform(cli::featured_platform());
    add_page(*cmd, req->page);
    add_format(*cmd, req->format);
    add_service_and_publisher(*cmd, req->settings);
    return {cmd, [req] { return run(*req); }};
}

// What the help says after the options: the formats, where output goes, the exit statuses.
std::string footer() {
    std::string text = R"(输出格式：
  table  对齐的表格，汉字等全角字符按两列宽计算；单元格超过 WIDTH 列宽时截断，以“…”结尾
         （需要完整的链接等内容时请用 json 或 csv）。
  json   一个 JSON 数组，每个商品一个对象，键依次为 platform、shop_name、goods_name、
         market_price、price、sales_tip、purchase_link、thumbnail_url；platform 是平台中文名
         （如“京东”）；缺少的字段为 null；文字为字符串，数字为数字，服务给出的数字保留原样的位数。
  csv    RFC 4180 格式：第一行是上面的键名，每行以 CRLF 结束，含逗号、引号或换行的字段加双引号，
         字段内的引号写两次。

输出：商品行写到标准输出；错误和进度写到标准错误（中文）。标准错误是终端时，每个平台完成后显示一
行进度。某个平台失败时，原因写到标准错误，其他平台的商品照常输出。

退出状态：
  0  每个平台都有回应（找到商品或没有商品）
  1  至少一个平台失败（原因见标准错误）
  2  用法错误（选项或参数不正确）)";
    const std::string width = std::to_string(mihuotong::config::cli_table_max_cell_width);
    return text.replace(text.find("WIDTH"), 5, width);
}

// A usage error: the reason and the way to the help text, exit status 2.
int usage_error(const std::string& why) {
    print_err("用法错误：" + why + "\n运行 mihuotong-cli --help 查看用法。\n");
    return exit_usage;
}

const Command* parsed_command(const std::vector<Command>& commands) {
    for (const Command& c : commands)
        if (c.app->parsed())
            return &c;
    return nullptr;
}

std::string command_names(const std::vector<Command>& commands) {
    std::vector<std::string> names;
    for (const Command& c : commands)
        names.push_back(c.app->get_name());
    return join(names, " 或 ");
}

// Why CLI11 refused the command line. A validator's reason comes with the option's name in front; for the
// other refusals the parsed state, not CLI11's English text, tells which option or argument is concerned.
std::string parse_problem(const CLI::ParseError& e, const std::vector<Command>& commands,
                          const std::vector<std::string>& args) {
    if (dynamic_cast<const CLI::ValidationError*>(&e))
        return e.what();
    const Command* command = parsed_command(commands);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && command && !args.empty()) {
        // An option whose value is missing takes any argument after it, so it can only be the last one.
        const std::string name = args.back().substr(0, args.back().find('='));
        if (const CLI::Option* opt = command->app->get_option_no_throw(name))
            return "选项 " + opt->get_name() + " 缺少取值";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) && command) {
        for (const CLI::Option* opt : command->app->get_options()) {
            if (opt->get_required() && opt->count() == 0)
                return command->app->get_name() + " 缺少" + (opt->get_positional() ? "参数 " : "选项 ") +
                       opt->get_name();
        }
    }
    return "无法解析命令行";
}

// What CLI11 lets through but this program refuses: no subcommand, an option given twice, arguments that no
// option or subcommand takes.
std::string leftover_problem(const CLI::App& app, const std::vector<Command>& commands) {
    const std::vector<std::string> extra = app.remaining(true);
    const Command* command = parsed_command(commands);
    if (!command) {
        return extra.empty() ? "需要子命令 " + command_names(commands)
                             : "未知子命令“" + extra.front() + "”，可用 " + command_names(commands);
    }
    for (const CLI::Option* opt : command->app->get_options()) {
        if (opt->count() > 1)
            return "选项 " + opt->get_name() + " 只能给一次";
    }
    return extra.empty() ? std::string() : "无法识别的参数：" + join(extra, " ");
}

// Help is given as soon as it is asked for, before the values beside it are checked (CLI11 checks them
// first).
void answer_help_first(CLI::App& cmd) {
    cmd.get_help_ptr()->trigger_on_parse()->each([](const std::string&) { throw CLI::CallForHelp(); });
}

int main_checked(int argc, char** argv) {
    CLI::App app(
        "觅货通命令行：向联盟服务查询淘宝、京东、拼多多、唯品会、抖音的商品，输出带推广购买链接的商品行。",
        "mihuotong-cli");
    app.formatter(std::make_shared<cli::HelpFormatter>());
    app.option_defaults()->group("选项");
    // Given twice, an option is refused by leftover_problem, in Chinese, rather than by CLI11.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "显示本说明。");
    app.footer(footer());
    app.allow_extras();
    const std::vector<Command> commands = {add_search(app), add_featured(app)};
    answer_help_first(app);
    for (const Command& c : commands) {
        c.app->allow_extras();
        answer_help_first(*c.app);
    }

    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The whole program's help, also after a subcommand (App::help() would narrow it to that one).
        const std::string help =
            app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        std::fputs(help.c_str(), stdout);
        return exit_ok;
    } catch (const CLI::ParseError& e) {
        return usage_error(parse_problem(e, commands, args));
    }
    if (const std::string why = leftover_problem(app, commands); !why.empty())
        return usage_error(why);
    getdata::http::global_init();
    return parsed_command(commands)->run();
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
