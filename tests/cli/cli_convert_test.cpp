// mihuotong-cli convert and qr, run as a child process against a loopback fake of the service: the requests
// per id, where ids come from, the output and exit statuses, the QR files read back by zbarimg, and that no
// id can steer where a file goes.
#include <gtest/gtest.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_service.h"
#include "json_output.h"
#include "qr_output.h"
#include "qr_read.h"

namespace {

namespace fs = std::filesystem;
using qr_read::scan;
using qr_read::TempDir;
using test_support::Answer;
using test_support::FakeService;

const std::string cli_path = MIHUOTONG_CLI_PATH;

// A service that converts every goods id into "https://u.example/ID", the id as its JSON text.
class Converting {
  public:
    Converting() {
        fake.on("/union/convert", [](const test_support::RecordedRequest& r) {
            const std::size_t at = r.body.find("\"goodsId\":") + 10;
            std::string id = r.body.substr(at, r.body.rfind(",\"sid\"") - at);
            if (id.front() == '"')
                id = id.substr(1, id.size() - 2);
            return Answer{200, R"({"data":{"url":"https://u.example/)" + id +
                                   R"(","short_click_url":"https://s.example/)" + id + R"("}})"};
        });
    }
    // The goodsId member of each conversion request, as JSON text.
    std::vector<std::string> sent_ids() const {
        std::vector<std::string> ids;
        for (const auto& r : fake.requests_to("/union/convert")) {
            rapidjson::Document d;
            d.Parse<rapidjson::kParseNumbersAsStringsFlag>(r.body.c_str(), r.body.size());
            const auto& v = d["goodsId"];
            ids.push_back(v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : "?");
        }
        return ids;
    }
    std::vector<std::string> sent_bodies() const {
        std::vector<std::string> bodies;
        for (const auto& r : fake.requests_to("/union/convert"))
            bodies.push_back(r.body);
        return bodies;
    }
    FakeService fake;
};

struct Row {
    std::string id, link, reason;  // "<null>" for null
};

std::vector<Row> json_rows(const std::string& out) {
    std::vector<Row> rows;
    for (const auto& o : json_output::objects(out, {"goods_id", "purchase_link", "reason"}))
        rows.push_back({o[0], o[1], o[2]});
    return rows;
}

std::string digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('1' + (i * 7) % 9);
    return s;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CliConvert, LongIdsAreEchoedExactlyAsNumbersOnOneConnection) {
    Converting service;
    const std::vector<std::string> ids = {digits(19), digits(30), digits(400)};
    const auto r = test_support::run(
        cli_path,
        with({"convert", "--platform", "jd", "--format", "json", "--service", service.fake.base_url()}, ids));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto bodies = service.sent_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(bodies[i], R"({"pub_id":"518006","source":"jd","goodsId":)" + ids[i] + R"(,"sid":2718})");
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].link, "https://u.example/" + ids[i]);
        EXPECT_EQ(rows[i].reason, "<null>");
    }
    EXPECT_EQ(service.fake.connection_count(), 1u);
}

TEST(CliConvert, IdsFromStdinOrAFileSkipCommentsAndBlanks) {
    const std::string list = "\xEF\xBB\xBF# 今天的商品\r\n\r\n  A100  \r\n\tB-2\n# B-3\n   \nC 3\n";
    const std::vector<std::string> expected = {"A100", "B-2", "C 3"};
    TempDir dir;
    const fs::path file = dir.path() / "ids.txt";
    std::ofstream(file, std::ios::binary) << list;
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool stdin_list;
    } cases[] = {
        {"stdin", {}, true},
        {"input dash", {"--input", "-"}, true},
        {"input file", {"--input", file.string()}, false},
    };
    for (const auto& c : cases) {
        Converting service;
        const auto args =
            with({"convert", "--platform", "taobao", "--format", "csv", "--service", service.fake.base_url()},
                 c.args);
        const auto r = test_support::run_with_input(
            cli_path, args, c.stdin_list ? std::optional<std::string>(list) : std::nullopt);
        EXPECT_EQ(r.exit_status, 0) << c.name << r.err;
        EXPECT_EQ(service.sent_ids(), expected) << c.name;
        EXPECT_EQ(r.out,
                  "goods_id,purchase_link,reason\r\n"
                  "A100,https://s.example/A100,\r\n"
                  "B-2,https://s.example/B-2,\r\n"
                  "C 3,https://s.example/C 3,\r\n")
            << c.name;
    }
}

TEST(CliConvert, BadIdSourcesAreUsageErrorsWithoutARequest) {
    Converting service;
    TempDir dir;
    const std::string s = service.fake.base_url();
    const std::vector<std::vector<std::string>> cases = {
        {"convert", "--service", s, "1"},
        {"convert", "--service", s, "--platform", "jd,pdd", "1"},
        {"convert", "--service", s, "--platform", "amazon", "1"},
        {"convert", "--service", s, "--platform", "jd", "--input", dir.path().string(), "1"},
        {"convert", "--service", s, "--platform", "jd", "--format", "xml", "1"},
        {"convert", "--service", s, "--platform", "jd", "--qr", "", "1"},
    };
    for (const auto& args : cases) {
        const auto r = test_support::run(cli_path, args);
        EXPECT_EQ(r.exit_status, 2) << args[4];
        EXPECT_EQ(r.err.rfind("用法错误：", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const auto both = test_support::run(cli_path, cases[3]);
    EXPECT_NE(both.err.find("不能同时使用"), std::string::npos) << both.err;
    const auto no_dir = test_support::run(cli_path, cases[5]);
    EXPECT_EQ(no_dir.err.rfind("用法错误：--qr: 二维码目录不能为空\n", 0), 0u) << no_dir.err;
    EXPECT_TRUE(service.fake.requests().empty());
}

// Input that cannot be read is no empty list and no empty message: a file or standard input that is missing,
// a directory or closed fails the run with the reason and what it was, before any request, whether it holds
// ids or, with --text, a message.
TEST(CliConvert, UnreadableInputFailsWithItsReason) {
    Converting service;
    TempDir dir;
    const std::string missing = (dir.path() / "missing.txt").string();
    const std::string folder = dir.path().string();
    const auto convert = [&](const std::string& mode, const std::string& redirection,
                             const std::vector<std::string>& more) {
        // The shell sets standard input up ("<DIR", "0<&-") and then runs the program in its place.
        std::vector<std::string> args = {"-c",        "exec \"$0\" \"$@\" " + redirection,
                                         cli_path,    "convert",
                                         "--service", service.fake.base_url()};
        if (mode == "ids")
            args.insert(args.end(), {"--platform", "jd"});
        else
            args.push_back("--text");
        args.insert(args.end(), more.begin(), more.end());
        return test_support::run("/bin/sh", args);
    };
    const struct {
        const char* name;
        std::string redirection;
        std::vector<std::string> args;
        std::string ids_err;
        std::string text_err;
    } cases[] = {
        {"stdin a directory",
         "<" + folder,
         {},
         "无法读取标准输入：这是一个目录\n",
         "无法读取标准输入：这是一个目录\n"},
        {"stdin closed",
         "0<&-",
         {},
         "无法读取标准输入：文件描述符无效或已关闭\n",
         "无法读取标准输入：文件描述符无效或已关闭\n"},
        {"--input - closed",
         "0<&-",
         {"--input", "-"},
         "无法读取标准输入：文件描述符无效或已关闭\n",
         "无法读取标准输入：文件描述符无效或已关闭\n"},
        {"--input missing",
         "",
         {"--input", missing},
         "无法打开商品编号文件“" + missing + "”：文件或目录不存在\n",
         "无法打开消息文件“" + missing + "”：文件或目录不存在\n"},
        {"--input a directory",
         "",
         {"--input", folder},
         "无法读取商品编号文件“" + folder + "”：这是一个目录\n",
         "无法读取消息文件“" + folder + "”：这是一个目录\n"},
    };
    for (const auto& c : cases) {
        for (const std::string mode : {"ids", "text"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            const auto r = convert(mode, c.redirection, c.args);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, mode == "ids" ? c.ids_err : c.text_err);
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_TRUE(service.fake.requests().empty());
}

// A failed id costs only itself: the others are converted, the reason is in its row, and the run exits 1.
TEST(CliConvert, FailedIdsHaveTheirReasonAndExitOne) {
    FakeService fake;
    fake.queue("/union/convert", Answer{200, R"({"data":{"url":"https://u/1"}})"});
    fake.queue("/union/convert", Answer{200, R"({"code":40004,"msg":"商品不存在：2"})"});
    fake.queue("/union/convert", Answer{502, "<html><title>Bad Gateway</title></html>", "text/html"});
    fake.queue("/union/convert", Answer{200, R"({"data":{"url":"https://u/5"}})"});
    fake.queue("/union/convert", Answer{200, std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), "image/jpeg"});
    const auto r = test_support::run(cli_path, {"convert", "--platform", "pdd", "--format", "json",
                                                "--service", fake.base_url(), "1", "2", "3", "x4", "5", "6"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "共 6 个编号，其中 4 个失败，原因见输出中各编号的“原因”（reason）\n");
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].link, "https://u/1");
    EXPECT_EQ(rows[1].reason, "推广服务拒绝了转链请求：商品不存在：2（代码 40004）");
    EXPECT_EQ(rows[2].reason, "推广服务的转链应答是一个网页，不是 JSON（HTTP 502，网页标题“Bad Gateway”）");
    EXPECT_EQ(rows[3].reason, "该平台的商品编号是整数，只能由数字 0-9 组成");
    EXPECT_EQ(rows[4].link, "https://u/5");
    EXPECT_EQ(rows[5].reason,
              "推广服务的转链应答不是文字，而是 11 字节的二进制数据（HTTP 200，开头的字节是 FF D8 FF E0 00 "
              "10 4A 46）");
    for (int i : {1, 2, 3, 5})
        EXPECT_EQ(rows[i].link, "<null>");
    EXPECT_EQ(fake.requests().size(), 5u);
}

TEST(CliConvert, UnreachableServiceIsAskedThreeTimesOnly) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    const auto r = test_support::run(cli_path, {"convert", "--platform", "vip", "--format", "json",
                                                "--service", closed, "a", "b", "c", "d", "e"});
    EXPECT_EQ(r.exit_status, 1);
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 5u);
    const std::string refused =
        "转链请求失败：连接被拒绝：该地址上没有服务在运行（Failed to connect to 127.0.0.1 port " +
        closed.substr(closed.rfind(':') + 1) + ": Couldn't connect to server）";
    for (int i : {0, 1, 2})
        EXPECT_EQ(rows[i].reason, refused) << i;
    for (int i : {3, 4})
        EXPECT_EQ(rows[i].reason, "没有发送：推广服务连续 3 次连不上，其余编号不再请求；最后一次" + refused)
            << i;
}

// The program with its standard input and output on pipes of the test's, as in "producer | convert | reader".
class Piped {
  public:
    explicit Piped(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> all = {cli_path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, cli_path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Piped() {
        close_input();
        if (from_ >= 0)
            ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool write(const std::string& text) {
        return ::write(to_, text.data(), text.size()) == ssize_t(text.size());
    }
    void close_input() {
        if (to_ >= 0)
            ::close(to_);
        to_ = -1;
    }
    // Everything read from its output once it holds `wanted`, or what came within 30 seconds.
    std::string read_until(const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (out_.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out_.append(buffer, std::size_t(n));
        }
        return out_;
    }
    int wait_exit() {
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string out_;
};

// Ids are converted and written as they are read: each row is out before the next id is even sent, and the
// input is read to its end however long it is.
TEST(CliConvert, IdsFromAPipeAreConvertedAsTheyCome) {
    Converting service;
    for (const char* format : {"csv", "table", "json"}) {
        SCOPED_TRACE(format);
        Piped cli({"convert", "--platform", "jd", "--format", format, "--service", service.fake.base_url()});
        ASSERT_TRUE(cli.write("11\n"));
        EXPECT_NE(cli.read_until("https://u.example/11").find("https://u.example/11"), std::string::npos);
        ASSERT_TRUE(cli.write("# comment\n22\n"));
        EXPECT_NE(cli.read_until("https://u.example/22").find("https://u.example/22"), std::string::npos);
        cli.close_input();
        const std::string end = std::string(format) == "json" ? "]\n" : "22";
        const std::string out = cli.read_until(end);
        EXPECT_EQ(cli.wait_exit(), 0);
        if (std::string(format) == "csv") {
            EXPECT_EQ(
                out,
                "goods_id,purchase_link,reason\r\n11,https://u.example/11,\r\n22,https://u.example/22,\r\n");
        }
        if (std::string(format) == "json") {
            EXPECT_EQ(json_rows(out).size(), 2u) << out;
        }
    }
}

// A line longer than any id is not held whole: it is refused with its reason, the ids after it converted.
TEST(CliConvert, ALineLongerThanAnyIdIsRefusedWithoutHoldingIt) {
    Converting service;
    const std::string huge(8u << 20, '7');
    const auto r = test_support::run_with_input(
        cli_path, {"convert", "--platform", "jd", "--format", "json", "--service", service.fake.base_url()},
        huge + "\n5\n");
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, std::string(4097, '7'));
    EXPECT_EQ(rows[0].reason, "商品编号超过 4096 字节，不是任何平台的编号");
    EXPECT_EQ(rows[1].link, "https://u.example/5");
    EXPECT_EQ(service.sent_ids(), (std::vector<std::string>{"5"}));
}

// A named pipe where a file is read or written is refused with its reason before it is opened: opening it
// would wait for a writer or reader that never comes.
TEST(CliConvert, NamedPipesAreRefusedBeforeTheyAreOpened) {
    Converting service;
    TempDir dir;
    const fs::path pipe = dir.path() / "1.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string s = service.fake.base_url();
    const std::string is_pipe = "它是命名管道（FIFO），不是普通文件";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // what stderr holds
    } cases[] = {
        {"qr -o",
         {"qr", "-o", pipe.string(), "https://u.jd.com/x"},
         "无法写入文件“" + pipe.string() + "”：" + is_pipe},
        {"--qr directory",
         {"convert", "--platform", "jd", "--format", "csv", "--qr", dir.path().string(), "--service", s, "1"},
         "无法写入文件“" + pipe.string() + "”：" + is_pipe},
        {"--cacert",
         {"convert", "--platform", "jd", "--cacert", pipe.string(), "--service", s, "1"},
         "无法读取证书文件“" + pipe.string() + "”：" + is_pipe},
        {"--input",
         {"convert", "--platform", "jd", "--input", pipe.string(), "--service", s},
         "无法读取商品编号文件“" + pipe.string() + "”：" + is_pipe},
        {"--text --input",
         {"convert", "--text", "--input", pipe.string(), "--service", s},
         "无法读取消息文件“" + pipe.string() + "”：" + is_pipe},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run(cli_path, c.args, 20);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_NE(r.exit_status, 0) << c.name;
        EXPECT_NE((r.out + r.err).find(c.err), std::string::npos) << c.name << ": " << r.out << r.err;
    }
    // The id of the QR case was converted all the same; nothing else was sent.
    EXPECT_EQ(service.sent_ids(), (std::vector<std::string>{"1"}));
}

// A QR directory that cannot be made fails the run before any request, in Chinese and with its path.
TEST(CliConvert, QrDirectoryThatCannotBeMadeIsExitOne) {
    Converting service;
    TempDir dir;
    const fs::path file = dir.path() / "file";
    std::ofstream(file) << "x";
    for (const fs::path& qr : {file, file / "sub"}) {
        const auto r = test_support::run(cli_path, {"convert", "--platform", "jd", "--qr", qr.string(),
                                                    "--service", service.fake.base_url(), "1"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "无法创建二维码目录“" + qr.string() + "”：路径中有一段不是目录\n");
    }
    // A symbolic link to nothing is no directory that "exists already".
    const fs::path dangling = dir.path() / "qr-link";
    fs::create_symlink(dir.path() / "gone", dangling);
    const auto r = test_support::run(cli_path, {"convert", "--platform", "jd", "--qr", dangling.string(),
                                                "--service", service.fake.base_url(), "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "无法创建二维码目录“" + dangling.string() + "”：它是一个符号链接，指向的“" +
                         (dir.path() / "gone").string() + "”不存在\n");
    EXPECT_TRUE(service.fake.requests().empty());
}

// One PNG per link, named by the id, holding exactly the link; ids that could steer the path get no file.
TEST(CliConvert, QrFilesAreNamedByTheIdAndNoIdEscapesTheDirectory) {
    Converting service;
    TempDir dir;
    const fs::path qr = dir.path() / "qr" / "today";
    const std::string long_id(201, '8');
    const std::vector<std::string> ids = {"T100",    "a.b_c-d", "../escape", "/tmp/abs",
                                          ".hidden", "-rf",     "..",        long_id};
    const auto r =
        test_support::run(cli_path, with({"convert", "--platform", "taobao", "--format", "json", "--qr",
                                          qr.string(), "--service", service.fake.base_url(), "--"},
                                         ids));
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), ids.size());
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), dir.path()).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"qr/today/T100.png", "qr/today/a.b_c-d.png"}));
    EXPECT_EQ(scan(qr / "T100.png"), "https://s.example/T100");
    EXPECT_EQ(scan(qr / "a.b_c-d.png"), "https://s.example/a.b_c-d");
    EXPECT_EQ(rows[0].reason, "<null>");
    EXPECT_EQ(rows[1].reason, "<null>");
    for (std::size_t i = 2; i < ids.size(); ++i) {
        EXPECT_EQ(rows[i].link, "https://s.example/" + ids[i]) << "the link is still given";
        EXPECT_EQ(rows[i].reason.rfind("已取得链接，但没有生成二维码：", 0), 0u) << rows[i].reason;
    }
    EXPECT_EQ(rows[7].reason, "已取得链接，但没有生成二维码：编号超过 200 个字符，不能作文件名");
    EXPECT_FALSE(fs::exists(dir.path() / "qr" / "escape.png"));
    EXPECT_FALSE(fs::exists("/tmp/abs.png"));
}

TEST(CliQr, WritesTheFileByItsExtensionOrDrawsOnStdout) {
    TempDir dir;
    const std::string link = "https://u.jd.com/qr-测试?id=1";
    const auto png = test_support::run(cli_path, {"qr", "-o", (dir.path() / "a.png").string(), link});
    EXPECT_EQ(png.exit_status, 0) << png.err;
    EXPECT_EQ(png.out, "");
    EXPECT_EQ(scan(dir.path() / "a.png"), link);
    const auto svg = test_support::run(cli_path, {"qr", "--output", (dir.path() / "a.SVG").string(), link});
    EXPECT_EQ(svg.exit_status, 0) << svg.err;
    std::ifstream in(dir.path() / "a.SVG");
    const std::string svg_text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(svg_text, cli::qr::svg_text(*qrsymbol::encode(link).matrix));

    // Piped, the drawing has no colours of its own: the plain text the writer's tests read back.
    const auto drawn = test_support::run(cli_path, {"qr", link});
    EXPECT_EQ(drawn.exit_status, 0);
    EXPECT_EQ(drawn.out,
              cli::qr::terminal_text(*qrsymbol::encode(link).matrix, cli::qr::TerminalColours::none));
    // At a terminal it pins its colours, so that it reads on a light background too.
    const auto tty = test_support::run_in_terminal(cli_path, {"qr", link});
    EXPECT_NE(tty.out.find("\x1b[40;97m"), std::string::npos);
}

TEST(CliQr, TextWithoutASymbolOrAnUnwritableFileIsExitOne) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"qr", std::string(2332, 'a')},
         1,
         "文本太长，二维码装不下（最多 2331 字节；只含数字时最多 5596 位，只含数字、大写字母、空格和 "
         "$%*+-./: 时最多 3391 个字符）\n"},
        {{"qr", ""}, 1, "文本为空，无法生成二维码\n"},
        {{"qr", "-o", (dir.path() / "no" / "x.png").string(), "t"},
         1,
         "无法创建文件“" + (dir.path() / "no" / "x.png").string() + "”：文件或目录不存在\n"},
        {{"qr", "-o", "x.jpg", "t"}, 2, ""},
        {{"qr", "-o", "", "t"}, 2, ""},
        {{"qr"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run(cli_path, c.args);
        EXPECT_EQ(r.exit_status, c.status) << c.args.back().substr(0, 20);
        EXPECT_EQ(r.out, "");
        if (c.status == 1)
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_EQ(r.err.rfind("用法错误：", 0), 0u) << r.err;
    }
}

// Writing over a file that exists keeps what it was: its mode, and a link stays a link to the file it names,
// which gets the picture, through a temporary file beside that file (none left behind).
TEST(CliQr, ReplacingAFileKeepsItsModeAndFollowsLinks) {
    TempDir dir;
    const fs::path pictures = dir.path() / "pictures";
    fs::create_directory(pictures);
    const fs::path kept = dir.path() / "kept.png";
    std::ofstream(kept) << "old";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path target = pictures / "target.svg";
    std::ofstream(target) << "old";
    fs::create_symlink(fs::path("pictures") / "target.svg", dir.path() / "link.svg");
    fs::create_symlink(pictures / "new.png", dir.path() / "dangling.png");

    for (const fs::path& written : {kept, dir.path() / "link.svg", dir.path() / "dangling.png"}) {
        const auto r = test_support::run(cli_path, {"qr", "-o", written.string(), "https://u.example/1"});
        EXPECT_EQ(r.exit_status, 0) << written << r.err;
    }
    EXPECT_EQ(fs::status(kept).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(scan(kept), "https://u.example/1");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.svg"));
    std::ifstream svg(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(svg), {}),
              cli::qr::svg_text(*qrsymbol::encode("https://u.example/1").matrix));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.png"));
    EXPECT_EQ(scan(pictures / "new.png"), "https://u.example/1");
    std::vector<std::string> names;
    for (const fs::path& d : {dir.path(), pictures})
        for (const auto& entry : fs::directory_iterator(d))
            names.push_back(entry.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.png", "kept.png", "link.svg", "pictures",
                                               "pictures/new.png", "pictures/target.svg"}));
}

// A file its user may not write is refused, as the shell's ">" refuses it, though the directory would let a
// rename replace it. Root may write any file: it is then run as nobody.
TEST(CliQr, AFileTheUserMayNotWriteIsRefused) {
    TempDir dir;
    const fs::path file = dir.path() / "locked.png";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::all);  // anyone may create and rename in it
    std::vector<std::string> args = {cli_path, "qr", "-o", file.string(), "t"};
    std::string program = cli_path;
    if (::geteuid() == 0) {
        args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        program = SETPRIV_PATH;
    } else {
        args.erase(args.begin());
    }
    const auto r = test_support::run(program, args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "无法写入文件“" + file.string() + "”：没有权限\n");
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
