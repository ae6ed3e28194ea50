// mihuotong-cli convert and qr, run as a child process against a loopback fake of the service: the requests
// per id, where ids come from, the output and exit statuses, the QR files read back by zbarimg, and that no
// id can steer where a file goes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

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
        {"convert", "--service", s, "--platform", "jd", "--input", (dir.path() / "missing").string()},
        {"convert", "--service", s, "--platform", "jd", "--input", dir.path().string(), "1"},
        {"convert", "--service", s, "--platform", "jd", "--format", "xml", "1"},
    };
    for (const auto& args : cases) {
        const auto r = test_support::run(cli_path, args);
        EXPECT_EQ(r.exit_status, 2) << args[4];
        EXPECT_EQ(r.err.rfind("用法错误：", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const auto missing = test_support::run(cli_path, cases[3]);
    EXPECT_NE(missing.err.find("无法读取商品编号文件“" + cases[3].back() + "”：文件或目录不存在"),
              std::string::npos)
        << missing.err;
    const auto both = test_support::run(cli_path, cases[4]);
    EXPECT_NE(both.err.find("不能同时使用"), std::string::npos) << both.err;
    EXPECT_TRUE(service.fake.requests().empty());
}

// A failed id costs only itself: the others are converted, the reason is in its row, and the run exits 1.
TEST(CliConvert, FailedIdsHaveTheirReasonAndExitOne) {
    FakeService fake;
    fake.queue("/union/convert", Answer{200, R"({"data":{"url":"https://u/1"}})"});
    fake.queue("/union/convert", Answer{200, R"({"code":40004,"msg":"商品不存在：2"})"});
    fake.queue("/union/convert", Answer{502, "<html><title>Bad Gateway</title></html>", "text/html"});
    fake.queue("/union/convert", Answer{200, R"({"data":{"url":"https://u/5"}})"});
    const auto r = test_support::run(cli_path, {"convert", "--platform", "pdd", "--format", "json",
                                                "--service", fake.base_url(), "1", "2", "3", "x4", "5"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "共 5 个编号，其中 3 个失败，原因见输出中各编号的“原因”（reason）\n");
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].link, "https://u/1");
    EXPECT_EQ(rows[1].reason, "推广服务拒绝了转链请求：商品不存在：2（代码 40004）");
    EXPECT_EQ(rows[2].reason, "推广服务的转链应答是一个网页，不是 JSON（HTTP 502，网页标题“Bad Gateway”）");
    EXPECT_EQ(rows[3].reason, "该平台的商品编号是整数，只能由数字 0-9 组成");
    EXPECT_EQ(rows[4].link, "https://u/5");
    for (int i : {1, 2, 3})
        EXPECT_EQ(rows[i].link, "<null>");
    EXPECT_EQ(fake.requests().size(), 4u);
}

TEST(CliConvert, UnreachableServiceIsAskedTwiceOnly) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    const auto r = test_support::run(cli_path, {"convert", "--platform", "vip", "--format", "json",
                                                "--service", closed, "a", "b", "c", "d"});
    EXPECT_EQ(r.exit_status, 1);
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].reason.rfind(
                  "转链请求失败：连接被拒绝：该地址上没有服务在运行（Failed to connect to 127.0.0.1", 0),
              0u)
        << rows[0].reason;
    EXPECT_EQ(rows[3].reason, "没有发送：推广服务已连续 2 次无法连接，其余编号不再请求");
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
        {{"qr", std::string(2332, 'a')}, 1, "文本太长，二维码装不下（最多 2331 字节）\n"},
        {{"qr", ""}, 1, "文本为空，无法生成二维码\n"},
        {{"qr", "-o", (dir.path() / "no" / "x.png").string(), "t"},
         1,
         "无法创建文件“" + (dir.path() / "no" / "x.png").string() + "”：文件或目录不存在\n"},
        {{"qr", "-o", "x.jpg", "t"}, 2, ""},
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

}  // namespace
