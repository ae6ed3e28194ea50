// The gateway's parts on their own: its configuration file, its limits on calls and its kept links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "gateway/config.h"
#include "gateway/link_cache.h"
#include "gateway/quota.h"
#include "gateway/upstream.h"
#include "service_support.h"

namespace {

namespace svc = mihuotong::service;
using namespace std::chrono_literals;

TEST(GatewayConfig, ReadsEachBackendWithItsKeys) {
    const std::string text = R"(
[service]
listen = "0.0.0.0:8080"
ca_file = "/etc/ssl/proxy.pem"
publishers = ["600001", 600002]
client_searches_per_minute = 30

[jd]
backend = "relay"
relay = "https://relay.example:8443"
pub_id = 123456
sid = "7788"

[vip]
backend = "catalogue"
)";
    svc::GatewayConfig c;
    std::string error;
    ASSERT_TRUE(svc::parse_config(text, "s.toml", c, error)) << error;
    EXPECT_EQ(c.listen, "0.0.0.0:8080");
    EXPECT_EQ(c.ca_file, "/etc/ssl/proxy.pem");
    EXPECT_EQ(c.publishers, (std::vector<std::string>{"600001", "600002"}));
    EXPECT_EQ(c.client_searches_per_minute, 30);
    ASSERT_EQ(c.platforms.count("jd"), 1u);
    EXPECT_EQ(c.platforms["jd"].backend, svc::BackendKind::relay);
    EXPECT_EQ(c.platforms["jd"].relay, "https://relay.example:8443");
    EXPECT_EQ(c.platforms["jd"].relay_pub_id, "123456");
    EXPECT_EQ(c.platforms["jd"].relay_sid, "7788");
    EXPECT_EQ(c.platforms["vip"].backend, svc::BackendKind::catalogue);
    EXPECT_EQ(c.platforms.count("taobao"), 0u);

    // Nothing at all, or only comments, is every platform on the catalogue.
    ASSERT_TRUE(svc::parse_config("# 全部注释\n", "s.toml", c, error)) << error;
    EXPECT_TRUE(c.platforms.empty());
    EXPECT_EQ(c.client_searches_per_minute, 60);
}

TEST(GatewayConfig, RefusalsNameTheFileTheLineAndTheKey) {
    const struct {
        const char* text;
        const char* reason;  // the whole reason after "配置文件 s.toml "
    } cases[] = {
        {"[jd]\nbackend = \"relay\"\nrelay = \"https://r.example\"\ncolour = 1\n",
         "第 4 行：[jd] 未知的键 colour"},
        {"[jd]\nbackend = \"relay\"\n", "第 1 行：[jd] 缺少键 relay"},
        {"[jd]\nrelay = \"https://r.example\"\n",
         "第 1 行：[jd] 缺少键 backend（\"catalogue\"、\"union\" 或 \"relay\"）"},
        {"[jd]\nbackend = \"magic\"\n",
         "第 2 行：[jd] backend 须为 \"catalogue\"、\"union\" 或 \"relay\" 之一"},
        {"[jd]\nbackend = \"relay\"\nrelay = 5\n", "第 3 行：[jd] relay 须为字符串"},
        {"[jd]\nbackend = \"relay\"\nrelay = \"ftp://r\"\n",
         "第 3 行：[jd] relay 须为 http:// 或 https:// 开头的地址"},
        {"[jd]\nbackend = \"relay\"\nrelay = \"https://r\"\nsid = \"12a\"\n",
         "第 4 行：[jd] sid 须为非负整数，或由数字组成的字符串"},
        {"[jd]\nbackend = \"catalogue\"\nrelay = \"https://r\"\n", "第 3 行：[jd] 未知的键 relay"},
        {"[amazon]\nbackend = \"relay\"\n",
         "第 1 行：未知的表 [amazon]（可用 [service]、[taobao]、[jd]、[pdd]、[vip]、[douyin]）"},
        {"jd = 3\n", "第 1 行：jd 须为表 [jd]"},
        {"[service]\nport = 1\n", "第 2 行：[service] 未知的键 port"},
        {"[service]\nclient_searches_per_minute = 0\n",
         "第 2 行：[service] client_searches_per_minute 须为 1 到 1000000 之间的整数"},
        {"[service]\npublishers = []\n", "第 2 行：[service] publishers 须为非空的推广者 pub_id 列表"},
        {"[service]\nlisten = \"\"\n", "第 2 行：[service] listen 须为非空字符串"},
    };
    for (const auto& c : cases) {
        svc::GatewayConfig config;
        std::string error;
        EXPECT_FALSE(svc::parse_config(c.text, "s.toml", config, error)) << c.text;
        EXPECT_EQ(error, std::string("配置文件 s.toml ") + c.reason) << c.text;
    }
    svc::GatewayConfig config;
    std::string error;
    EXPECT_FALSE(svc::parse_config("[jd\nbackend=1", "s.toml", config, error));
    EXPECT_EQ(error.rfind("配置文件 s.toml 第 1 行：不是有效的 TOML（", 0), 0u) << error;
}

class ConfigFile : public ::testing::Test {
  protected:
    std::string write(const std::string& text, mode_t mode) {
        const std::string path = dir_.file("service.toml");
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    servicetest::TempDir dir_;
};

// Like ssh: a file with secrets that others may read or change is refused before anything in it is read.
TEST_F(ConfigFile, ReadableByOthersOrNotARegularFileIsRefused) {
    svc::GatewayConfig c;
    std::string error;
    for (const mode_t mode : {0644, 0640, 0604, 0660, 0602}) {
        const std::string path = write("[jd]\nbackend = \"catalogue\"\n", mode);
        EXPECT_FALSE(svc::load_config(path, c, error)) << std::oct << mode;
        char shown[8];
        std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode));
        EXPECT_EQ(error, "配置文件 " + path + "：权限为 " + shown +
                             "，同组或其他用户可以读写：其中有密钥，请用 chmod 600 收紧权限");
    }
    const std::string path = write("[jd]\nbackend = \"catalogue\"\n", 0600);
    EXPECT_TRUE(svc::load_config(path, c, error)) << error;
    EXPECT_TRUE(svc::load_config(write("", 0400), c, error)) << error;

    // A FIFO is refused at once instead of waited on.
    const std::string fifo = dir_.file("fifo.toml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(svc::load_config(fifo, c, error));
    EXPECT_EQ(error, "配置文件 " + fifo + "：不是普通文件");
    EXPECT_FALSE(svc::load_config(dir_.file("missing.toml"), c, error));
    EXPECT_EQ(error.rfind("配置文件 " + dir_.file("missing.toml") + "：无法打开（", 0), 0u) << error;
}

// What systemd's LoadCredential= gives on a file system with ACLs: root's, 0440 through the ACL's mask, in
// the credentials directory. Trusted there, refused anywhere else.
TEST_F(ConfigFile, ASystemdCredentialMayShowItsAclMaskAsGroupRead) {
    const std::string path = write("", 0440);
    svc::GatewayConfig c;
    std::string error;
    EXPECT_FALSE(svc::load_config(path, c, error));
    setenv("CREDENTIALS_DIRECTORY", dir_.file("").c_str(), 1);
    EXPECT_TRUE(svc::load_config(path, c, error)) << error;
    chmod(path.c_str(), 0444);  // others may read: refused even there
    EXPECT_FALSE(svc::load_config(path, c, error));
    unsetenv("CREDENTIALS_DIRECTORY");
}

TEST_F(ConfigFile, OwnedByAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const std::string path = write("", 0600);
    ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
    svc::GatewayConfig c;
    std::string error;
    EXPECT_FALSE(svc::load_config(path, c, error));
    EXPECT_EQ(error, "配置文件 " + path +
                         "：属于另一个用户（uid 12345）：其中有密钥，只接受属于本用户或 root 的文件");
}

TEST(CallRate, BurstOfOneSecondThenSteadyPace) {
    svc::CallRate rate(10);
    const auto t0 = svc::QuotaClock::now();
    // Ten calls go at once, the next ones every 100 ms, in the order asked.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rate.reserve(t0, t0 + 15s), t0) << i;
    }
    EXPECT_EQ(rate.reserve(t0, t0 + 15s), t0 + 100ms);
    EXPECT_EQ(rate.reserve(t0, t0 + 15s), t0 + 200ms);
    // A call whose turn would come after its limit takes no place in the queue.
    EXPECT_EQ(rate.reserve(t0, t0 + 250ms), std::nullopt);
    EXPECT_EQ(rate.reserve(t0, t0 + 15s), t0 + 300ms);
    // After a quiet second the burst is back.
    const auto t1 = t0 + 2s;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rate.reserve(t1, t1), t1) << i;
    }
    EXPECT_EQ(rate.reserve(t1, t1), std::nullopt);

    // Below one call a second there is no burst: one call, then one every two seconds.
    svc::CallRate slow(0.5);
    EXPECT_EQ(slow.reserve(t0, t0 + 15s), t0);
    EXPECT_EQ(slow.reserve(t0, t0 + 15s), t0 + 2s);
}

TEST(PerMinute, AtMostNInAnySixtySecondsPerKeyWithBoundedKeys) {
    svc::PerMinute limit(3, 2);
    const auto t0 = svc::QuotaClock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limit.allow("a", t0 + std::chrono::seconds(i)));
    }
    EXPECT_FALSE(limit.allow("a", t0 + 30s));
    EXPECT_TRUE(limit.allow("b", t0 + 30s));  // another address has its own count
    EXPECT_TRUE(limit.allow("a", t0 + 60s));  // the first search left the window
    EXPECT_FALSE(limit.allow("a", t0 + 60s));
    // A third address makes the least recently seen one forgotten: the count stays bounded.
    EXPECT_TRUE(limit.allow("c", t0 + 61s));
    EXPECT_EQ(limit.keys(), 2u);
    EXPECT_TRUE(limit.allow("b", t0 + 62s));  // "b" was forgotten, so it counts from zero again

    // A larger limit: its record grows and wraps, and keeps counting the right events.
    svc::PerMinute wide(10, 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(wide.allow("a", t0 + std::chrono::seconds(i)));
    }
    EXPECT_FALSE(wide.allow("a", t0 + 59s));
    EXPECT_TRUE(wide.allow("a", t0 + 61s));  // the events at 0 s and 1 s have left
    EXPECT_TRUE(wide.allow("a", t0 + 61s));
    EXPECT_FALSE(wide.allow("a", t0 + 61s));
    EXPECT_TRUE(wide.allow("a", t0 + 62s));  // the one at 2 s has left
    EXPECT_FALSE(wide.allow("a", t0 + 62s));
}

TEST(LinkCache, KeepsTheMostRecentlyUsedUntilTheyExpire) {
    svc::LinkCache cache(2, std::chrono::seconds(60));
    const auto t0 = svc::LinkCache::Clock::now();
    cache.put("1", "https://l/1", t0);
    cache.put("2", "https://l/2", t0);
    EXPECT_EQ(cache.get("1", t0), "https://l/1");  // now "2" is the least recently used
    cache.put("3", "https://l/3", t0);
    EXPECT_EQ(cache.get("2", t0), std::nullopt);
    EXPECT_EQ(cache.get("3", t0 + 59s), "https://l/3");
    EXPECT_EQ(cache.get("1", t0 + 60s), std::nullopt);  // expired
    EXPECT_EQ(cache.size(), 1u);
    cache.put("3", "https://l/3b", t0 + 70s);
    EXPECT_EQ(cache.get("3", t0 + 100s), "https://l/3b");
}

TEST(UpstreamAddress, ParsesWhatAnAddressKeyMayHold) {
    const struct {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"https://eco.taobao.com/router/rest", true, true, "eco.taobao.com", "443", "/router/rest"},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", "8080", ""},
        {"https://[::1]:9443/api/", true, true, "::1", "9443", "/api"},
        {"https://user:pw@h.example/", false, false, "", "", ""},
        {"ftp://user:pw@h.example/", false, false, "", "", ""},
        {"https://h.example/a?b=1", false, false, "", "", ""},
        {"https://h.example:0/", false, false, "", "", ""},
        {"https://h.example:99999/", false, false, "", "", ""},
        {"https://:80/", false, false, "", "", ""},
        {"ftp://h.example/", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        svc::UpstreamAddress a;
        std::string error;
        ASSERT_EQ(svc::parse_upstream_address(c.url, a, error), c.ok) << c.url << " " << error;
        if (c.ok) {
            EXPECT_EQ(a.tls, c.tls) << c.url;
            EXPECT_EQ(a.host, c.host) << c.url;
            EXPECT_EQ(a.port, c.port) << c.url;
            EXPECT_EQ(a.path, c.path) << c.url;
        } else if (const std::string url = c.url; url.find("pw@") != std::string::npos) {
            // The password never reaches the text, which goes to the log.
            const std::string shown = url.substr(0, url.find("//") + 2) + "…@h.example/";
            EXPECT_EQ(error.rfind("地址“" + shown + "”无效：", 0), 0u) << error;
            EXPECT_EQ(error.find("pw"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error.rfind(std::string("地址“") + c.url + "”无效：", 0), 0u) << error;
        }
    }
}

}  // namespace
