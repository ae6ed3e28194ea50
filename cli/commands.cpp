/*
 * Builds the search, featured, convert and qr subcommands, each as a CLI11 parser paired with the
 * function that runs it. CLI11 writes the parsed values straight into a request on the heap, and
 * the returned run function shares ownership of that request. The Command must therefore be kept
 * until parsing is over, and run is to be called only after it. Help texts quote defaults from the
 * request as it stands when the options are added, so a default has to be set before that.
 * Validators refuse bad single values during parsing; conflicts between convert's options are
 * found when it runs.
 */
#include "commands.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>

#include "getdata/http.h"
#include "mihuotong/config.h"
#include "program.h"
#include "qr_output.h"
#include "wholefile/whole_file.h"

namespace cli {

namespace {

// Why --cacert's file cannot serve, or "" when it can be read.
std::string certificate_file_problem(const std::string& path) {
    // Asked before the file is opened below, because opening a pipe for reading would wait for a
    // writer.
    if (const std::optional<std::string> special = wholefile::special_file_reason(path))
        return "无法读取证书文件“" + path + "”：" + *special;
    std::error_code error;
    // On Linux a directory can be opened for reading, so the open test below would not catch it.
    // With an error code the call does not throw: if it fails it returns false, and the open test
    // then finds the reason.
    if (std::filesystem::is_directory(path, error))
        return "证书文件“" + path + "”是一个目录";
    if (!std::ifstream(path))
        return "无法读取证书文件“" + path + "”：" + cli::system_reason(errno);
    return {};
}

// The options that more than one subcommand takes; each explanation ends with the default it starts from.

void add_page(CLI::App& cmd, long long& page) {
    // The option keeps a reference to `page`, which must outlive parsing; its value at this moment
    // is the default the help shows.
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
    // With transform, unlike check, the validator may replace the text, so the field receives the
    // value the validator hands back.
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
    // The validator returns the reason as its error; an empty string accepts the file. Only that
    // the file opens is tested here, not that it holds certificates.
    cmd.add_option("--cacert", network.extra_ca_file,
                   "另外信任这个 PEM 文件里的证书机构（同 curl 的 --cacert，但系统信任的机构\n"
                   "照样信任）。")
        ->option_text("文件")
        ->check(CLI::Validator([](std::string& path) { return certificate_file_problem(path); }, "证书文件"));
}

// Used by search and convert; featured does not offer this option.
void add_sid(CLI::App& cmd, getdata::Settings& settings) {
    cmd.add_option("--sid", settings.sid, "站点编号，4 位数字，默认 " + settings.sid + "。")
        ->option_text("SID")
        ->transform(cli::digits(4, "站点编号"));
}

}  // namespace

Command add_search(CLI::App& app) {
    // Shared because the options below refer to its fields after this function has returned; the
    // lambdas hold copies of the pointer that keep it alive.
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
               // CLI11 runs the validators before this callback, so a list they refuse does not
               // get here. The parsed list replaces the default as a whole: "vip,jd" leaves two
               // platforms, in that order.
               const cli::Checked<std::vector<getdata::Platform>> checked = cli::parse_platforms(list);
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
    return {cmd, [req] { return run_rows(*req); }};
}

Command add_featured(CLI::App& app) {
    auto req = std::make_shared<Request>();
    req->operation = Operation::Featured;
    CLI::App* cmd = app.add_subcommand(
        "featured", "取一个平台的一页精选商品（淘宝、京东、拼多多、唯品会；抖音没有精选列表）。");
    cmd->add_option_function<std::string>(
           "--platform",
           [req](const std::string& source) {
               // Stored as a list of one, so that run_rows takes the same request as for search.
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
    return {cmd, [req] { return run_rows(*req); }};
}

namespace {

// With --text, the first of the options given that only goods ids take, named in the reason.
std::string text_conflict(const CLI::App& cmd) {
    // Asks CLI11 for the number of uses, since a field such as the format has a default and cannot
    // tell whether its option was given. The order of the names decides which conflict is
    // reported: with both --qr and --format, it is --qr. --input is not listed because both modes
    // read from it.
    for (const char* name : {"--platform", "编号", "--qr", "--format"}) {
        const CLI::Option* opt = cmd.get_option_no_throw(name);
        if (opt && opt->count() > 0)
            return std::string("--text 不能与") + (opt->get_positional() ? "商品编号" : name) +
                   "同时使用：消息里的链接自带平台，转换后的消息原样输出";
    }
    return {};
}

}  // namespace

// One subcommand with two modes, chosen by --text. Neither --platform nor the ids can be marked
// required, since --text takes neither: run_convert itself refuses a missing platform, and without
// ids it reads them from --input or the standard input.
Command add_convert(CLI::App& app) {
    auto req = std::make_shared<ConvertRequest>();
    CLI::App* cmd = app.add_subcommand(
        "convert",
        "批量转链：把一个平台的商品编号逐个换成推广购买链接，可为每个链接生成二维码图片\n"
        "（convert --platform 平台 [选项] [编号...]）；或者文案转链：把一整条消息里的商品链接\n"
        "换成推广购买链接（convert --text [选项]）。");
    // The shift by 20 turns bytes into whole MiB, for example 4194304 into 4; a limit that is no
    // multiple of 1 MiB would be shown rounded down.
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
    // Left out, this stays empty and means the standard input, as "-" does. run_convert refuses
    // any non-empty value together with ids, "-" included.
    cmd->add_option("--input", req->input,
                    "从文件读取商品编号，每行一个（有 --text 时读取消息）；“-”表示标准输入。\n"
                    "不能与命令行上的编号同时使用。")
        ->option_text("文件");
    // An empty directory means that no pictures are wanted, so an empty value is refused here;
    // otherwise it would silently turn the option off.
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
    // The conflict is looked up inside the lambda because the options have been counted only once
    // parsing is done. `cmd` is a plain pointer to a parser owned by `app`, so `app` must still
    // exist when this runs.
    return {cmd, [req, cmd] {
                return req->text ? run_convert_text(*req, text_conflict(*cmd)) : run_convert(*req);
            }};
}

Command add_qr(CLI::App& app) {
    // No option callback holds these strings, only the returned lambda; if the Command were
    // dropped before parsing, CLI11 would write through dangling references.
    auto text = std::make_shared<std::string>();
    auto output = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "qr", "生成文本（如推广链接）的二维码，与窗口中的二维码相同：至少版本 4，纠错等级 M，每个模块\n" +
                  std::to_string(qrsymbol::module_pixels) + " 像素，四周留白 " +
                  std::to_string(qrsymbol::quiet_zone_modules) + " 个模块。");
    // The length is not checked here: the limit depends on the characters, as digits and capitals
    // take less room in a QR code.
    cmd->add_option("文本", *text,
                    "要编码的文本，原样编码；最长 " + std::to_string(qrsymbol::max_text_bytes) +
                        " 字节（只有数字或大写字母时可以更长）。")
        ->required();
    // Without the option the string stays empty, which stands for drawing on the terminal; the
    // first check keeps an explicit empty name from being taken for that.
    cmd->add_option("-o,--output", *output,
                    "写入图片文件，格式由扩展名决定：.png 或 .svg。不给出时用方块字符画在终端上\n"
                    "（标准输出是终端且没有设置 NO_COLOR 时使用固定的黑底白色，任何配色都能扫描）。")
        ->option_text("文件")
        ->check(cli::non_empty("图片文件名"))
        ->check(CLI::Validator([](std::string& path) { return cli::qr::file_kind_error(path); }, "图片文件"));
    return {cmd, [text, output] { return run_qr(*text, *output); }};
}

}  // namespace cli
