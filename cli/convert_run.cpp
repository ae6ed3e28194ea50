// convert: goods ids read from the command line, a file or the standard input, or with --text one message.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#include "id_feed.h"
#include "mihuotong/config.h"
#include "program.h"
#include "wholefile/whole_file.h"

namespace cli {

namespace {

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

// What convert reads, opened: --input FILE, or the standard input; or why the file cannot be opened, naming
// it with `what`. `prompt` is shown to a person typing at a terminal.
struct Input {
    std::FILE* file = nullptr;  // nothing when it cannot be opened; stdin is not to be closed
    std::string name;
    std::string failure;
};
Input open_input(const std::string& input, const std::string& what, const char* prompt) {
    if (from_standard_input(input)) {
        if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1)
            print_err(prompt);
        return {stdin, "标准输入", {}};
    }
    const std::string name = input_name(what, input);
    if (const std::optional<std::string> special = special_input_reason(input))
        return {nullptr, name, "无法读取" + name + "：" + *special};
    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (!file)
        return {nullptr, name, "无法打开" + name + "：" + cli::system_reason(errno)};
    return {file, name, {}};
}

// The whole of what convert reads. Read before libcurl is loaded: with the standard input closed, the
// loader's files would take its descriptor.
cli::FileText read_input(const std::string& input, const std::string& what, const char* prompt,
                         std::size_t max_bytes) {
    const Input in = open_input(input, what, prompt);
    if (!in.file)
        return {{}, in.failure};
    cli::FileText read = cli::read_file(in.file, in.name, max_bytes);
    if (in.file != stdin)
        std::fclose(in.file);
    return read;
}

}  // namespace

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

namespace {

// The ids of the run: the arguments, else the lines of --input or of stdin as they are read; nothing, with
// the reason on stderr, when the file cannot be opened.
std::unique_ptr<cli::IdFeed> id_feed(const ConvertRequest& req) {
    const Input in = open_input(req.input, "商品编号文件", "请输入商品编号，每行一个；输入完毕按 Ctrl-D。\n");
    if (!in.file) {
        print_err(in.failure + "\n");
        return nullptr;
    }
    return std::make_unique<cli::IdFeed>(in.file, in.name, in.file != stdin);
}

}  // namespace

int run_convert(const ConvertRequest& req) {
    if (!req.platform)
        return usage_error("convert 缺少选项 --platform");
    if (!req.ids.empty() && !req.input.empty())
        return usage_error("商品编号要么写在命令行上，要么用 --input 从文件读取，不能同时使用");
    std::unique_ptr<cli::IdFeed> feed;
    cli::IdSource source;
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
        source = cli::ids_of(req.ids);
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

}  // namespace cli
