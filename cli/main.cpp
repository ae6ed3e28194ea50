// mihuotong-cli: the affiliate service client on the command line, for scripts and for looking at what the
// service answers without the window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commandline/errors.h"
#include "commandline/help.h"
#include "getdata/getdata.h"
#include "getdata/http.h"
#include "id_feed.h"
#include "mihuotong/config.h"
#include "options.h"
#include "qr_output.h"
#include "run.h"
#include "wholefile/whole_file.h"

namespace {

using cli::exit_failed;
using cli::exit_usage;
using getdata::Platform;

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
    std::string posters_dir;  // when not empty: one poster per row with a link
};

void print_err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

cli::Streams standard_streams() {
    return {stdout, stderr, ::isatty(STDERR_FILENO) == 1};
}

// A usage error: the reason and the way to the help text, exit status 2.
int usage_error(const std::string& why) {
    print_err(commandline::usage_error("mihuotong-cli", why) + "\n");
    return exit_usage;
}

// libcurl is loaded here, by the subcommands that talk to the service, and by no other: qr runs without it.
// False, with the reason on stderr, when it cannot be used.
bool network_ready() {
    const std::string why = getdata::http::global_init();
    if (!why.empty())
        print_err("无法访问推广服务：" + why + "\n");
    return why.empty();
}

// The directory for pictures of the run, made when missing: empty when it is there, else why not.
std::string make_output_dir(const std::string& dir, const char* what) {
    std::error_code error;
    // A symbolic link to nothing "exists" for mkdir, which would say so and no more.
    const auto link = std::filesystem::symlink_status(dir, error);
    if (std::filesystem::is_symlink(link) && !std::filesystem::exists(dir, error)) {
        return std::string("无法创建") + what + "目录“" + dir + "”：它是一个符号链接，指向的“" +
               std::filesystem::read_symlink(dir, error).string() + "”不存在";
    }
    std::filesystem::create_directories(dir, error);
    return error ? std::string("无法创建") + what + "目录“" + dir + "”：" + cli::system_reason(error.value())
                 : std::string();
}

int run(const Request& req) {
    if (!network_ready())
        return exit_failed;
    const cli::PlatformCall call = [&req](Platform p) {
        if (req.operation == Operation::Featured)
            return getdata::featured(req.settings, p, req.page);
        return getdata::search(req.settings, p, req.page, req.page_size, req.keyword);
    };
    // Before the searches: a run that cannot make its posters fails at once rather than after the service.
    cli::LoadedPosterMaker posters;
    if (!req.posters_dir.empty()) {
        if (const std::string why = make_output_dir(req.posters_dir, "海报"); !why.empty()) {
            print_err(why + "\n");
            return exit_failed;
        }
        posters = cli::load_poster_maker();
        if (!posters.maker) {
            print_err(posters.failure + "\n");
            return exit_failed;
        }
    }
    return cli::print_rows(req.platforms, call, req.format, standard_streams(),
                           {req.posters_dir, posters.maker.get()});
}

struct ConvertRequest {
    std::optional<Platform> platform;
    std::vector<std::string> ids;
    std::string input;  // a file of ids, or of the message with --text; "-" for stdin
    bool text = false;  // the input is a message whose links are replaced
    cli::ConvertOutput output;
    getdata::Settings settings = getdata::build_settings();
};

// Whether --input names the standard input: "-", or no --input at all.
bool from_standard_input(const std::string& input) {
    return input.empty() || input == "-";
}

// --input FILE as a reason names it: `what` says what the file holds ("商品编号文件“ids.txt”").
std::string input_name(const std::string& what, const std::string& input) {
    return what + "“" + input + "”";
}

// Why --input FILE is refused before it is opened: a pipe is read through the standard input.
std::optional<std::string> special_input_reason(const std::string& path) {
    const std::optional<std::string> special = wholefile::special_file_reason(path);
    return special ? std::optional<std::string>(*special + "；要从管道读取，请用标准输入（--input -）")
                   : special;
}

// What convert reads: --input FILE, or the standard input. `what` names the file in a reason, `prompt` is
// shown to a person typing at a terminal. Read before libcurl is loaded: with the standard input closed, the
// loader's files would take its descriptor.
cli::FileText read_input(const std::string& input, const std::string& what, const char* prompt,
                         std::size_t max_bytes) {
    if (from_standard_input(input)) {
        if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1)
            print_err(prompt);
        return cli::read_file(stdin, "标准输入", max_bytes);
    }
    const std::string name = input_name(what, input);
    if (const std::optional<std::string> special = special_input_reason(input))
        return {{}, "无法读取" + name + "：" + *special};
    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (!file)
        return {{}, "无法打开" + name + "：" + cli::system_reason(errno)};
    cli::FileText read = cli::read_file(file, name, max_bytes);
    std::fclose(file);
    return read;
}

// `conflict`: why the command line does not fit a message, or "".
int run_convert_text(const ConvertRequest& req, const std::string& conflict) {
    if (!conflict.empty())
        return usage_error(conflict);
    constexpr std::size_t cap = mihuotong::config::cli_max_message_bytes;
    const std::string what = "消息文件";
    const cli::FileText message =
        read_input(req.input, what, "请粘贴要转换的消息；输入完毕按 Ctrl-D。\n", cap);
    if (!message.failure.empty()) {
        print_err(message.failure + "\n");
        return exit_failed;
    }
    if (message.too_large) {
        const std::string from = from_standard_input(req.input) ? "" : input_name(what, req.input) + "：";
        return usage_error(from + "消息超过 " + std::to_string(cap >> 20) + " MiB 的上限，没有转换");
    }
    // Once for the message, not once for each of its links.
    if (!network_ready())
        return exit_failed;
    const getdata::Settings& s = req.settings;
    const cli::MessageCalls calls{
        [&s](const std::string& url, const std::function<bool(const std::string&)>& wanted,
             getdata::Deadline deadline) {
            return getdata::follow_redirects(s.network, url, wanted, deadline);
        },
        [&s](const std::vector<getdata::Goods>& goods) { return getdata::convert(s, goods); },
    };
    return cli::print_converted_message(message.text, calls, standard_streams());
}

// The ids of the run: the arguments, else the lines of --input or of stdin as they are read; nothing, with
// the reason on stderr, when the file cannot be opened.
std::unique_ptr<cli::IdFeed> id_feed(const ConvertRequest& req) {
    if (from_standard_input(req.input)) {
        if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1)
            print_err("请输入商品编号，每行一个；输入完毕按 Ctrl-D。\n");
        return std::make_unique<cli::IdFeed>(stdin, "标准输入", false);
    }
    const std::string name = input_name("商品编号文件", req.input);
    if (const std::optional<std::string> special = special_input_reason(req.input)) {
        print_err("无法读取" + name + "：" + *special + "\n");
        return nullptr;
    }
    std::FILE* file = std::fopen(req.input.c_str(), "rb");
    if (!file) {
        print_err("无法打开" + name + "：" + cli::system_reason(errno) + "\n");
        return nullptr;
    }
    return std::make_unique<cli::IdFeed>(file, name, true);
}

int run_convert(const ConvertRequest& req) {
    if (!req.platform)
        return usage_error("convert 缺少选项 --platform");
    if (!req.ids.empty() && !req.input.empty())
        return usage_error("商品编号要么写在命令行上，要么用 --input 从文件读取，不能同时使用");
    std::unique_ptr<cli::IdFeed> feed;
    cli::IdSource source;
    std::size_t at = 0;
    if (req.ids.empty()) {
        if (!(feed = id_feed(req)))
            return exit_failed;
        // The first line, or why there is none, before libcurl is loaded: a file that cannot be read fails
        // the run before any request, and the standard input, once read, holds its descriptor, which the
        // loader's files would otherwise take when it is closed.
        feed->wait_ready();
        cli::IdFeed& f = *feed;
        source = {[&f] { return f.next(); }, [&f] { return f.ready(); }, [&f] { return f.failure(); }};
        if (f.exhausted() && !f.failure().empty()) {
            print_err(f.failure() + "\n");
            return exit_failed;
        }
    } else {
        source = {
            [&] { return at < req.ids.size() ? std::optional<std::string>(req.ids[at++]) : std::nullopt; },
            [] { return true; }, [] { return std::string(); }};
    }
    if (!req.output.qr_dir.empty()) {
        if (const std::string why = make_output_dir(req.output.qr_dir, "二维码"); !why.empty()) {
            print_err(why + "\n");
            return exit_failed;
        }
    }
    if (!network_ready())
        return exit_failed;
    const cli::Streams io = standard_streams();
    if (io.progress)
        print_err(req.ids.empty() ? std::string("正在转换商品编号……\n")
                                  : "正在转换 " + std::to_string(req.ids.size()) + " 个商品编号……\n");
    const getdata::Settings& s = req.settings;
    const getdata::Platform p = *req.platform;
    const cli::ConvertEach convert = [&s, p](const std::function<std::optional<std::string>()>& next,
                                             const std::function<bool(getdata::Conversion &&)>& done) {
        return getdata::convert_each(s, p, next, done);
    };
    return cli::print_conversions(source, convert, req.output, io);
}

// Colours of its own for the terminal drawing only where a terminal shows it, and not when the user asked
// for none (https://no-color.org: NO_COLOR set and not empty).
cli::qr::TerminalColours drawing_colours() {
    const char* no_color = std::getenv("NO_COLOR");
    const bool colours_refused = no_color != nullptr && *no_color != '\0';
    return ::isatty(STDOUT_FILENO) == 1 && !colours_refused ? cli::qr::TerminalColours::pinned
                                                            : cli::qr::TerminalColours::none;
}

// Why --cacert's file cannot serve, or "" when it can be read.
std::string certificate_file_problem(const std::string& path) {
    if (const std::optional<std::string> special = wholefile::special_file_reason(path))
        return "无法读取证书文件“" + path + "”：" + *special;
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return "证书文件“" + path + "”是一个目录";
    if (!std::ifstream(path))
        return "无法读取证书文件“" + path + "”：" + cli::system_reason(errno);
    return {};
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

// Product rows also have share texts, and posters.
void add_product_output(CLI::App& cmd, Request& req) {
    cmd.add_option("--format", req.format,
                   "输出格式：table、json、csv 或 text（见下文“输出格式”），默认 " + req.format + "。")
        ->option_text("格式")
        ->transform(cli::product_output_format());
    cmd.add_option("--posters", req.posters_dir,
                   "为每个有购买链接的商品生成推广海报 PNG，写到这个目录（不存在时创建），文件名\n"
                   "为输出中的序号和平台，如 001-jd.png、002-jd.png；没有链接的商品不生成，原因写\n"
                   "到标准错误。已有的同名文件被替换。")
        ->option_text("目录")
        ->check(cli::non_empty("海报目录"));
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

// curl's own options for networks with names and certificates of their own (and tests on loopback).
void add_network(CLI::App& cmd, getdata::http::Network& network) {
    cmd.add_option("--resolve", network.resolve,
                   "把“主机:端口”解析到给定的地址，不问 DNS，同 curl 的 --resolve；可以给多次，\n"
                   "例如 --resolve u.jd.com:443:127.0.0.1。")
        ->option_text("主机:端口:地址")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->transform(cli::resolve_entry());
    cmd.add_option("--cacert", network.extra_ca_file,
                   "另外信任这个 PEM 文件里的证书机构（同 curl 的 --cacert，但系统信任的机构\n"
                   "照样信任）。")
        ->option_text("文件")
        ->check(CLI::Validator([](std::string& path) { return certificate_file_problem(path); }, "证书文件"));
}

void add_sid(CLI::App& cmd, getdata::Settings& settings) {
    cmd.add_option("--sid", settings.sid, "站点编号，4 位数字，默认 " + settings.sid + "。")
        ->option_text("SID")
        ->transform(cli::digits(4, "站点编号"));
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
        ->transform(cli::utf8_text("搜索关键词"));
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
    add_product_output(*cmd, *req);
    add_service_and_publisher(*cmd, req->settings);
    add_sid(*cmd, req->settings);
    add_network(*cmd, req->settings.network);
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
    add_product_output(*cmd, *req);
    add_service_and_publisher(*cmd, req->settings);
    add_network(*cmd, req->settings.network);
    return {cmd, [req] { return run(*req); }};
}

// With --text, the first of the options given that only goods ids take, named in the reason.
std::string text_conflict(const CLI::App& cmd) {
    for (const char* name : {"--platform", "编号", "--qr", "--format"}) {
        const CLI::Option* opt = cmd.get_option_no_throw(name);
        if (opt && opt->count() > 0)
            return std::string("--text 不能与") + (opt->get_positional() ? "商品编号" : name) +
                   "同时使用：消息里的链接自带平台，转换后的消息原样输出";
    }
    return {};
}

Command add_convert(CLI::App& app) {
    auto req = std::make_shared<ConvertRequest>();
    CLI::App* cmd = app.add_subcommand(
        "convert",
        "批量转链：把一个平台的商品编号逐个换成推广购买链接，可为每个链接生成二维码图片\n"
        "（convert --platform 平台 [选项] [编号...]）；或者文案转链：把一整条消息里的商品链接\n"
        "换成推广购买链接（convert --text [选项]）。");
    cmd->add_flag("--text", req->text,
                  "文案转链：从 --input 指定的文件或标准输入读入一条消息（UTF-8，最大 " +
                      std::to_string(mihuotong::config::cli_max_message_bytes >> 20) +
                      " MiB），\n"
                      "找出其中五个平台的商品链接和短链接，逐个换成推广购买链接，其余文字一字\n"
                      "不改地输出（见下文“文案转链”）。不能与 --platform、--qr、--format 和编号\n"
                      "同时使用。");
    cmd->add_option("编号", req->ids,
                    "商品编号，原样发送，保留全部数字。没有给出编号时，从 --input 指定的文件或\n"
                    "标准输入读取，每行一个（去掉首尾空白；空行和以 # 开头的行跳过）。淘宝、\n"
                    "唯品会的编号按文字发送，京东、拼多多、抖音的编号是整数，只能由数字组成。\n"
                    "以“-”开头的编号请写在 -- 之后。");
    cmd->add_option_function<std::string>(
           "--platform",
           [req](const std::string& source) {
               if (auto platform = cli::parse_platform(source).value)
                   req->platform = *platform;
           },
           "按编号转换时必须指定一个平台：jd、pdd、taobao、vip 或 douyin。")
        ->option_text("平台")
        ->transform(cli::one_platform());
    cmd->add_option("--input", req->input,
                    "从文件读取商品编号，每行一个（有 --text 时读取消息）；“-”表示标准输入。\n"
                    "不能与命令行上的编号同时使用。")
        ->option_text("文件");
    cmd->add_option("--qr", req->output.qr_dir,
                    "为每个取得的链接生成二维码 PNG，写到这个目录（不存在时创建），文件名为\n"
                    "“编号.png”；编号只含字母、数字、_、-、.，不以 - 或 . 开头且不超过 " +
                        std::to_string(cli::qr::max_id_file_name_bytes) +
                        " 个字符\n时才能作文件名，否则该编号记为失败，原因写明。已有的同名文件被替换。")
        ->option_text("目录")
        ->check(cli::non_empty("二维码目录"));
    add_format(*cmd, req->output.format);
    add_service_and_publisher(*cmd, req->settings);
    add_sid(*cmd, req->settings);
    add_network(*cmd, req->settings.network);
    return {cmd, [req, cmd] {
                return req->text ? run_convert_text(*req, text_conflict(*cmd)) : run_convert(*req);
            }};
}

Command add_qr(CLI::App& app) {
    auto text = std::make_shared<std::string>();
    auto output = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "qr", "生成文本（如推广链接）的二维码，与窗口中的二维码相同：至少版本 4，纠错等级 M，每个模块\n" +
                  std::to_string(qrsymbol::module_pixels) + " 像素，四周留白 " +
                  std::to_string(qrsymbol::quiet_zone_modules) + " 个模块。");
    cmd->add_option("文本", *text,
                    "要编码的文本，原样编码；最长 " + std::to_string(qrsymbol::max_text_bytes) +
                        " 字节（只有数字或大写字母时可以更长）。")
        ->required();
    cmd->add_option("-o,--output", *output,
                    "写入图片文件，格式由扩展名决定：.png 或 .svg。不给出时用方块字符画在终端上\n"
                    "（标准输出是终端且没有设置 NO_COLOR 时使用固定的黑底白色，任何配色都能扫描）。")
        ->option_text("文件")
        ->check(cli::non_empty("图片文件名"))
        ->check(CLI::Validator([](std::string& path) { return cli::qr::file_kind_error(path); }, "图片文件"));
    return {cmd,
            [text, output] { return cli::print_qr(*text, *output, drawing_colours(), standard_streams()); }};
}

// What the help says after the options: the formats, where output goes, the exit statuses.
std::string footer() {
    std::string text = R"(输出格式：
  table  对齐的表格，汉字等全角字符按两列宽计算；单元格超过 WIDTH 列宽时截断，以“…”结尾
         （需要完整的链接等内容时请用 json 或 csv）。
  json   一个 JSON 数组，每个商品一个对象，键依次为 platform、shop_name、goods_name、
         market_price、price、sales_tip、purchase_link、thumbnail_url；platform 是平台中文名
         （如“京东”）；缺少的字段为 null；文字为字符串，数字为数字，服务给出的数字保留原样的位数。
         sales_tip 总是文字：没有销量提示时是文字“None”（与窗口中的行相同），整数的销量提示也
         写成文字（如 "320"）。
  csv    RFC 4180 格式：第一行是上面的键名，每行以 CRLF 结束，含逗号、引号或换行的字段加双引号，
         字段内的引号写两次；缺少的字段为空，sales_tip 同上（没有时为 None）。
  text   推广文案（search 和 featured）：每个商品一段，段与段之间空一行。每段依次为“【平台】商品
         名”、“现价 ¥价格（原价 ¥原价）”（原价高于现价时才有括号部分）、销量、“店铺：店名”、
         “购买链接：链接”，缺少的内容整行省略；价格写成最短的小数，不用科学计数法。

  convert 的输出每个编号一行，键依次为 goods_id（原样的编号）、purchase_link（链接，没有时为
  null）、reason（没有链接或没有写成二维码时的原因，否则为 null）；表格中链接不截断。

文案转链（convert --text）：读入一条消息，把其中的商品链接逐个换成推广购买链接，其余每个字节原样
输出（BOM、CRLF 和无效的 UTF-8 字节也不变）。认得的链接，有无 http:// 或 https:// 均可，主机名不分
大小写，可带端口、其他参数和 #：
  京东    item.jd.com/编号.html、item.m.jd.com/product/编号.html、
          item.m.jd.com/ware/view.action?wareId=编号
  淘宝    item.taobao.com/item.htm、detail.tmall.com/item.htm、detail.m.tmall.com/item.htm、
          h5.m.taobao.com/awp/core/detail.htm，取参数 id（不是 skuId、spm 等）
  拼多多  mobile.yangkeduo.com/goods.html（及 goods1.html、goods2.html）、yangkeduo.com/goods.html，
          取参数 goods_id
  唯品会  detail.vip.com/detail-品牌-编号.html、m.vip.com/product-品牌-编号.html
  抖音    haohuo.jinritemai.com/…?id=编号
链接在空白、中文和全角标点（，。！？；、）」》】）处结束，末尾的 . , : ; ! ? ' 和不成对的 ) ] 不算在
链接里。短链接（u.jd.com、3.cn、m.tb.cn/h.、e.tb.cn/h.、s.click.taobao.com、p.pinduoduo.com、
v.douyin.com）逐次跟随 HTTP 跳转，只限 http 和 https，最多 MAX_REDIRECTS 次，不下载页面内容，直到跳转地址是上面
的商品链接。跳不到商品链接的短链接、没有商品编号的链接和淘口令（两个货币符号如 ￥ 之间的文字）原样
保留。同一商品只转换一次。标准错误上每个链接一行（是什么、平台和商品编号、新链接或原样保留的原因），
最后是总数。

网络：--resolve 主机:端口:地址 让请求不经 DNS 直接发往给定地址，--cacert 文件 在系统信任的证书机构
之外另外信任文件里的机构；对联盟服务和短链接都有效。

海报：search 和 featured 加 --posters 目录 时，为每个有购买链接的商品生成一张 750×1334 的 PNG 推广
海报：商品图（取不到时显示平台名）、平台、名称、价格、原价、销量、店铺，以及购买链接的二维码（与 qr
相同）和“扫码购买”。文件名为商品在输出中的序号和平台，如 001-jd.png；没有链接的商品不生成，原因写
到标准错误。每张海报先写到同一目录的临时文件，完成后改名，不会留下写了一半的文件。

输出：商品行和转链结果写到标准输出；错误和进度写到标准错误（中文）。标准错误是终端时显示进度。某
个平台失败时，原因写到标准错误，其他平台的商品照常输出；同一原因的几个平台合成一行。convert 中
一个编号失败不影响其他编号，连接被重置或等待应答超时也只算该编号失败；连续 SERVICE_GONE 个编号都连不上
推广服务（连接被拒绝、主机名无法解析或连接超时）时，其余编号不再发送，原因写明。

示例：
  mihuotong-cli search --platform jd,pdd --format csv 蓝牙耳机 > earphones.csv
  mihuotong-cli search --format text 蓝牙耳机 > share.txt
  mihuotong-cli search --platform jd --page-size 10 --posters posters/ 手机
  mihuotong-cli featured --platform pdd --format text --posters posters/
  mihuotong-cli convert --platform jd 100012869456 100014065102
  mihuotong-cli convert --platform taobao --input ids.txt --qr qr/ --format json
  mihuotong-cli convert --text < 文案.txt > 我的文案.txt
  mihuotong-cli convert --text --input 文案.txt --service https://union.test \
                --resolve union.test:443:10.0.0.5 --cacert company-ca.pem
  mihuotong-cli qr https://u.jd.com/abc -o abc.png

退出状态：
  0  每个平台都有回应（找到商品或没有商品）；每个编号、消息里找到的每个链接都取得了推广链接（消息
     里没有商品链接时也是 0）；二维码、海报已生成
  1  至少一个平台、编号或链接失败，二维码或海报无法生成，或文件、目录、标准输入无法读写（原因见
     标准错误或输出的 reason）
  2  用法错误（选项或参数不正确）
)";
    const std::string width = std::to_string(mihuotong::config::cli_table_max_cell_width);
    text.replace(text.find("WIDTH"), 5, width);
    const std::string gone = std::to_string(mihuotong::config::service_gone_after_failures);
    text.replace(text.find("SERVICE_GONE"), 12, gone);
    const std::string redirects = std::to_string(mihuotong::config::short_link_max_redirects);
    return text.replace(text.find("MAX_REDIRECTS"), 13, redirects);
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

// An argument that starts with "-" and is no option of the subcommand, which CLI11 keeps among its extras: a
// keyword, an id or a text that starts with "-" belongs after "--", and a mistyped option is told the same
// way. Empty when there is none.
std::string dash_problem(const Command& command) {
    const std::string name = command.app->get_name();
    std::string positional;
    for (const CLI::Option* opt : command.app->get_options())
        if (opt->get_positional())
            positional = opt->get_name();
    for (const std::string& arg : command.app->remaining()) {
        if (arg.size() < 2 || arg.front() != '-' || arg == "--")
            continue;
        if (positional.empty())
            return "“" + arg + "”不是 " + name + " 的选项";
        return "“" + arg + "”不是 " + name + " 的选项；以“-”开头的" + positional +
               "请写在 -- 之后，例如：mihuotong-cli " + name + " [选项] -- " + arg;
    }
    return {};
}

// Why CLI11 refused the command line: the parsed state, not CLI11's English text, tells which option or
// argument is concerned.
std::string parse_problem(const CLI::ParseError& e, const std::vector<Command>& commands,
                          const std::vector<std::string>& args) {
    const Command* command = parsed_command(commands);
    if (dynamic_cast<const CLI::RequiredError*>(&e) && command) {
        // A keyword such as "-手机壳" went to the extras, and the keyword is then missing.
        if (std::string why = dash_problem(*command); !why.empty())
            return why;
        for (const CLI::Option* opt : command->app->get_options()) {
            if (opt->get_required() && opt->count() == 0)
                return command->app->get_name() + " 缺少" + (opt->get_positional() ? "参数 " : "选项 ") +
                       opt->get_name();
        }
    }
    return commandline::parse_problem(e, command ? command->app : nullptr, args);
}

// What CLI11 lets through but this program refuses: no subcommand, an option given twice, arguments that no
// option or subcommand takes.
std::string leftover_problem(const CLI::App& app, const std::vector<Command>& commands) {
    std::vector<std::string> extra = app.remaining(true);
    // CLI11 keeps the "--" that ends the options among the extras (the arguments after it went to the
    // positionals), so it is no argument of its own.
    if (const auto separator = std::find(extra.begin(), extra.end(), "--"); separator != extra.end())
        extra.erase(separator);
    const Command* command = parsed_command(commands);
    if (!command) {
        return extra.empty() ? "需要子命令 " + command_names(commands)
                             : "未知子命令“" + extra.front() + "”，可用 " + command_names(commands);
    }
    for (const CLI::Option* opt : command->app->get_options()) {
        if (opt->count() > 1 && opt->get_expected_max() <= 1)
            return "选项 " + opt->get_name() + " 只能给一次";
    }
    if (std::string why = dash_problem(*command); !why.empty())
        return why;
    return extra.empty() ? std::string() : commandline::unrecognised(extra);
}

int main_checked(int argc, char** argv) {
    CLI::App app(
        "觅货通命令行：向联盟服务查询淘宝、京东、拼多多、唯品会、抖音的商品，输出带推广购买链接的商品行。",
        "mihuotong-cli");
    app.formatter(std::make_shared<commandline::HelpFormatter>(22));
    app.option_defaults()->group("选项");
    // Given twice, an option is refused by leftover_problem, in Chinese, rather than by CLI11.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "显示本说明。");
    app.footer(footer());
    app.allow_extras();
    const std::vector<Command> commands = {add_search(app), add_featured(app), add_convert(app), add_qr(app)};
    commandline::answer_help_first(app);
    for (const Command& c : commands) {
        c.app->allow_extras();
        commandline::answer_help_first(*c.app);
    }

    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // After a subcommand, that subcommand's help; else the whole program's.
        const Command* command = parsed_command(commands);
        std::fputs(commandline::help_text(app, command ? command->app : nullptr).c_str(), stdout);
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        return usage_error(parse_problem(e, commands, args));
    }
    if (const std::string why = leftover_problem(app, commands); !why.empty())
        return usage_error(why);
    return parsed_command(commands)->run();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return main_checked(argc, argv);
    } catch (const std::exception& e) {
        print_err(std::string("内部错误：") + e.what() + "\n");
        return exit_failed;
    }
}
