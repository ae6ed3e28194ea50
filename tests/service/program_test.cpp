// The built program as scripts use it: the ready line, signals, a taken port and bad options; signals and
// SIGKILL during a long catalogue fill, two services on one catalogue file, and clicks across a refill.
#include <signal.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "products.h"
#include "service_support.h"
#include "time_scale.h"

using namespace servicetest;
using test_support::Background;

namespace {

const std::string service_path = MIHUOTONG_SERVICE_PATH;

constexpr int start_limit_s = 120;  // includes the first fill, slower under sanitizers

// Products per platform for a fill that takes many seconds, and the temporary file's size by which the
// thumbnails are written and products are being written.
const std::string long_fill = "200000";
constexpr std::uintmax_t writing_products = 6u << 20;

class ServiceProgram : public ::testing::Test {
  protected:
    std::vector<std::string> args(const std::string& listen, const std::string& per_platform = "20",
                                  const std::string& seed = "1") {
        return {"--listen",
                listen,
                "--db",
                dir_.file("catalogue.sqlite"),
                "--products-per-platform",
                per_platform,
                "--publisher",
                "600001",
                "--publisher",
                "600002",
                "--seed",
                seed};
    }
    // Port of a started program, from its ready line.
    static int port_of(Background& c) {
        const std::string port = c.wait_for_line("正在监听 http://127.0.0.1:", start_limit_s);
        return port.empty() ? -1 : std::stoi(port);
    }
    TempDir dir_;
};

TEST_F(ServiceProgram, ReadyLineThenAnswersThenStopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Background c(service_path, args("127.0.0.1:0"));
        ASSERT_TRUE(c.started());
        const int port = port_of(c);
        ASSERT_GT(port, 0);
        httplib::Client http("127.0.0.1", port);
        auto stats = http.Get("/stats");
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->status, 200);
        for (const char* pub : {"600001", "600002", mihuotong::config::pub_id}) {
            auto r = http.Post("/union/search", search_body("jd", "手机", 1, 20, pub), "application/json");
            ASSERT_TRUE(r);
            rapidjson::Document d = parse(r->body);
            EXPECT_EQ(d["code"].GetInt(), 0) << pub;
        }
        c.signal(sig);
        EXPECT_EQ(c.wait_exit(10), 0);
    }
}

TEST_F(ServiceProgram, TakenPortIsAClearErrorAndNonZeroExit) {
    Background first(service_path, args("127.0.0.1:0"));
    const int port = port_of(first);
    ASSERT_GT(port, 0);
    auto second_args = args("127.0.0.1:" + std::to_string(port));
    second_args[3] = dir_.file("second.sqlite");
    const auto second = test_support::run(service_path, second_args, 70);
    const std::string& err = second.err;
    EXPECT_NE(second.exit_status, 0);
    EXPECT_NE(err.find("端口已被占用"), std::string::npos) << err;
    EXPECT_NE(err.find(std::to_string(port)), std::string::npos) << err;
    EXPECT_EQ(err.find("正在监听"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("second.sqlite"))) << "refused before filling a catalogue";
}

TEST_F(ServiceProgram, BadOptionsAreRefusedInChinese) {
    const struct {
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {{"--listen", "nowhere"}, "监听地址须为 主机:端口，例如 127.0.0.1:18600，而不是“nowhere”"},
        {{"--listen", "127.0.0.1:70000"}, "监听端口须为 0 到 65535 之间的整数，而不是“70000”"},
        {{"--fault", "boom"}, "未知的故障种类“boom”"},
        {{"--fault-rate", "1.5"}, "选项 --fault-rate 须为 0 到 1 之间的数，而不是“1.5”"},
        {{"--fault-rate", "nan"}, "选项 --fault-rate 须为 0 到 1 之间的数，而不是“nan”"},
        {{"--products-per-platform", "3"}, "选项 --products-per-platform 须为 20 到 1000000 之间的整数"},
        {{"--latency-ms", "-1"}, "选项 --latency-ms 须为 0 到 60000 之间的整数"},
        {{"--seed", "x"}, "选项 --seed 须为 0 到 18446744073709551615 之间的整数，而不是“x”"},
        {{"--no-such-option"}, "无法识别的参数：--no-such-option"},
        {{"--publisher"}, "选项 --publisher 缺少取值"},
        {{"--seed="}, "选项 --seed 缺少取值"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::vector<std::string> a = {"--db", dir_.file("never.sqlite")};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const auto run = test_support::run(service_path, a, 40);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.err.rfind("mihuotong-service: 用法错误：" + c.why, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("never.sqlite")))
            << "no catalogue made for a bad call";
    }
}

TEST_F(ServiceProgram, HelpIsChinese) {
    const auto run = test_support::run(service_path, {"--help"}, 40);
    EXPECT_EQ(run.exit_status, 0);
    for (const char* part : {"用法：mihuotong-service [选项]", "\n选项：\n", "--listen HOST:PORT",
                             "退出状态：", "正在监听 http://主机:端口"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
}

TEST_F(ServiceProgram, ConfigurationFileIsCheckedBeforeAnythingStarts) {
    const auto write = [&](const std::string& text, mode_t mode) {
        const std::string path = dir_.file("service.toml");
        std::ofstream(path, std::ios::trunc) << text;
        chmod(path.c_str(), mode);
        return path;
    };
    const std::string secret = "notARealSecret-5f2c";
    const std::string taobao = "[taobao]\nbackend = \"union\"\napp_key = \"demoKey\"\napp_secret = \"" +
                               secret + "\"\nadzone_id = 12345678\n";
    const struct {
        std::string text;
        mode_t mode;
        std::string why;
    } cases[] = {
        {taobao, 0644, "：权限为 0644，同组或其他用户可以读写：其中有密钥，请用 chmod 600 收紧权限"},
        {taobao + "colour = \"red\"\n", 0600, " 第 6 行：[taobao] 未知的键 colour"},
        {"[taobao]\nbackend = \"union\"\napp_secret = \"" + secret + "\"\n", 0600,
         " 第 1 行：[taobao] 缺少键 app_key"},
        {"[taobao]\nbackend = \"union\"\napp_key = 1\napp_secret = \"" + secret + "\"\nadzone_id = 1\n", 0600,
         " 第 3 行：[taobao] app_key 须为字符串"},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.text, c.mode);
        const auto run =
            test_support::run(service_path, {"--db", dir_.file("never.sqlite"), "--config", path}, 40);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.err, "mihuotong-service: 配置文件 " + path + c.why + "\n");
        EXPECT_EQ(run.err.find(secret), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir_.file("never.sqlite")));
    }

    // A good file: the listen address comes from it, the ready line says what answers for each platform,
    // and the secret is nowhere: not in what the program says, not among its arguments.
    const std::string path = write("[service]\nlisten = \"127.0.0.1:0\"\n\n" + taobao +
                                       "\n[jd]\nbackend = \"relay\"\nrelay = \"http://127.0.0.1:9\"\n",
                                   0600);
    Background c(service_path,
                 {"--db", dir_.file("catalogue.sqlite"), "--products-per-platform", "20", "--config", path});
    ASSERT_TRUE(c.started());
    ASSERT_GT(port_of(c), 0);
    const std::string said = c.log();
    EXPECT_NE(said.find("配置 " + path +
                        "：淘宝 联盟接口，京东 转发服务，拼多多 商品库，唯品会 商品库，抖音 商品库"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(secret), std::string::npos);
    std::ifstream cmdline("/proc/" + std::to_string(c.pid()) + "/cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find("--config"), std::string::npos);
    EXPECT_EQ(args.find(secret), std::string::npos);
}

// What a later run makes of the catalogue file: its products, and whether it had to fill the file.
std::string later_run(const std::vector<std::string>& args) {
    Background c(service_path, args);
    return c.wait_for_line("mihuotong-service: 商品库 ", start_limit_s);
}

TEST_F(ServiceProgram, StopSignalDuringALongFillEndsItWithinASecondAndKeepsNoHalfFile) {
    const std::string db = dir_.file("catalogue.sqlite");
    const struct {
        int sig;
        bool old_catalogue;      // a catalogue of 20 products per platform is there before
        std::uintmax_t written;  // bytes in the temporary file before the signal
    } cases[] = {{SIGTERM, false, 0}, {SIGINT, true, writing_products}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        std::filesystem::remove(db);
        if (c.old_catalogue) {
            ASSERT_NE(later_run(args("127.0.0.1:0")).find("新填充"), std::string::npos);
        }
        Background filling(service_path, args("127.0.0.1:0", long_fill));
        ASSERT_FALSE(filling.wait_for_line("mihuotong-service: 正在填充商品库 ", start_limit_s).empty());
        ASSERT_TRUE(dir_.wait_for_fill("catalogue.sqlite", c.written, start_limit_s));
        const auto t0 = std::chrono::steady_clock::now();
        filling.signal(c.sig);
        const int status = filling.wait_exit(10 * test_support::time_scale);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s during a fill: exit %.3f s after the signal\n",
                    c.sig == SIGINT ? "SIGINT" : "SIGTERM", secs);
        // Within a second on a quiet machine; the bound leaves room for a loaded one. The whole fill takes
        // many times longer.
        EXPECT_LT(secs, 3.0 * test_support::time_scale);
        EXPECT_EQ(status, 128 + c.sig) << filling.log();
        EXPECT_EQ(
            filling.wait_for_line("mihuotong-service: 正在停止（", 5),
            std::string(c.sig == SIGINT ? "SIGINT" : "SIGTERM") + "）：填充被中断；" + db + " 保持原样");
        for (const auto& name : dir_.names()) {
            EXPECT_EQ(name.find(".fill-"), std::string::npos) << name;
        }
        if (c.old_catalogue) {
            EXPECT_EQ(later_run(args("127.0.0.1:0")).rfind(db + "（100 件商品，", 0), 0u)
                << "the old catalogue is kept as it was, and not filled again";
        } else {
            EXPECT_FALSE(std::filesystem::exists(db));
        }
    }
}

TEST_F(ServiceProgram, FillKilledOutrightLeavesNothingALaterRunKeeps) {
    const std::string db = dir_.file("catalogue.sqlite");
    {
        Background filling(service_path, args("127.0.0.1:0", long_fill));
        ASSERT_TRUE(dir_.wait_for_fill("catalogue.sqlite", writing_products, start_limit_s));
        filling.signal(SIGKILL);
        EXPECT_EQ(filling.wait_exit(10), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(db));
    Background later(service_path, args("127.0.0.1:0"));
    EXPECT_EQ(later.wait_for_line("mihuotong-service: 商品库 " + db + "（", start_limit_s)
                  .rfind("100 件商品，新填充", 0),
              0u);
    ASSERT_GT(port_of(later), 0);
    for (const auto& name : dir_.names()) {
        EXPECT_EQ(name.find(".fill-"), std::string::npos)
            << "the killed fill's temporary file is removed: " << name;
    }
}

TEST_F(ServiceProgram, ServicesShareACatalogueButARefillUnderARunningOneIsRefused) {
    const std::string db = dir_.file("catalogue.sqlite");
    Background first(service_path, args("127.0.0.1:0"));
    const int port = port_of(first);
    ASSERT_GT(port, 0);
    {
        Background same(service_path, args("127.0.0.1:0"));
        EXPECT_EQ(same.wait_for_line("mihuotong-service: 商品库 " + db + "（", start_limit_s)
                      .rfind("100 件商品，", 0),
                  0u);
        EXPECT_GT(port_of(same), 0) << "a second service with the same options shares the file";
    }
    for (const auto& other : {args("127.0.0.1:0", "20", "2"), args("127.0.0.1:0", "24")}) {
        const auto refused = test_support::run(service_path, other, start_limit_s);
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_NE(refused.err.find("另一个 mihuotong-service 正在用 " + db + " 应答"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("请先停止那个服务，或给本服务另一个 --db"), std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.err.find("正在监听"), std::string::npos) << refused.err;
    }
    httplib::Client http("127.0.0.1", port);
    auto r = http.Post("/union/search", search_body("jd", "手机"), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(parse(r->body)["code"].GetInt(), 0) << "the first service still answers from its file";
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(10), 0);
    Background refill(service_path, args("127.0.0.1:0", "20", "2"));
    EXPECT_EQ(refill.wait_for_line("mihuotong-service: 商品库 " + db + "（", start_limit_s)
                  .rfind("100 件商品，新填充", 0),
              0u)
        << "refilled once no other service answers from the file";
}

TEST_F(ServiceProgram, RefillSaysWhichRecordedClicksItCarriedOverAndWhichItDropped) {
    {
        Background first(service_path, args("127.0.0.1:0", "24"));
        const int port = port_of(first);
        ASSERT_GT(port, 0);
        httplib::Client http("127.0.0.1", port);
        for (int index : {0, 22}) {
            const std::string goods = mihuotong::service::make_product(1, 1, index).goods_id;
            auto page = http.Get(("/go/jd/" + goods + "?pub=600001").c_str());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->status, 200) << goods;
        }
    }
    Background refill(service_path, args("127.0.0.1:0", "20"));
    EXPECT_EQ(refill.wait_for_line("mihuotong-service: 被替换的商品库中记录的点击：", start_limit_s),
              "1 条已保留，1 条已丢弃（其商品不在新商品库中）");
    EXPECT_GT(port_of(refill), 0);
}

// Runs the program with `dir` made read-only for it: bound read-only over itself in a mount namespace of its
// own, entered through a user namespace, so that it works for a normal user and for root alike (root would
// write to a file whatever its mode). `available` is false when this system gives no such namespaces.
test_support::Outcome run_with_read_only(const std::string& dir, const std::vector<std::string>& args,
                                         bool& available) {
    std::vector<std::string> a = {"-rm", "sh",  "-c", "mount -o bind,ro \"$0\" \"$0\" && exec \"$@\"",
                                  dir,   "true"};
    available = test_support::run("/usr/bin/unshare", a).exit_status == 0;
    a.back() = service_path;
    a.insert(a.end(), args.begin(), args.end());
    return test_support::run("/usr/bin/unshare", a, start_limit_s);
}

TEST_F(ServiceProgram, CatalogueInAReadOnlyPlaceIsReportedAsReadOnly) {
    const std::string db = dir_.file("catalogue.sqlite");
    ASSERT_NE(later_run(args("127.0.0.1:0")).find("新填充"), std::string::npos);
    const auto filled = std::filesystem::last_write_time(db);
    const struct {
        const char* what;
        std::string db;
    } cases[] = {
        {"a catalogue there", db},
        {"no catalogue yet", dir_.file("other.sqlite")},
        {"a directory still to make", dir_.file("sub/catalogue.sqlite")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = args("127.0.0.1:0");
        a[3] = c.db;
        bool available = false;
        const auto run = run_with_read_only(dir_.file(""), a, available);
        if (!available) {
            GTEST_SKIP() << "no user and mount namespaces here to make a read-only place";
        }
        EXPECT_EQ(run.exit_status, 1) << run.err;
        EXPECT_NE(run.err.find("mihuotong-service: 商品库 " + c.db + " 在只读的位置"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("不是 mihuotong-service 的商品库"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("正在监听"), std::string::npos) << run.err;
    }
    EXPECT_EQ(std::filesystem::last_write_time(db), filled);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("other.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("sub")));
}

}  // namespace
