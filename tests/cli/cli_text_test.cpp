// mihuotong-cli convert --text, run as a child process: messages whose product links are replaced byte for
// byte, short links followed through a loopback HTTPS fake under the platforms' own host names (mapped with
// --resolve, its certificate trusted with --cacert), and what stays as it was, with its reason.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "certificates.h"
#include "child_process.h"
#include "fake_service.h"

namespace {

namespace fs = std::filesystem;
using test_support::Answer;
using test_support::FakeService;
using test_support::RecordedRequest;
using test_support::redirect;

const std::string cli_path = MIHUOTONG_CLI_PATH;

// The hosts of the short links, and of the service when it is reached by a name of its own.
const std::vector<std::string> short_hosts = {
    "u.jd.com",        "3.cn",         "m.tb.cn",      "e.tb.cn", "s.click.taobao.com",
    "p.pinduoduo.com", "v.douyin.com", "union.example"};

// "https://union.example/SOURCE/ID": the purchase link the fake service gives every product.
std::string link(const std::string& source, const std::string& id) {
    return "https://union.example/" + source + "/" + id;
}

// A service that converts every product into link(source, id), under each platform's link key; it refuses
// the goods id "404" with its own msg, and gives "500" an empty link and "501" one with a space in it.
class Converting {
  public:
    Converting() { answer(); }
    explicit Converting(const test_support::TlsFiles& tls) : fake(tls) { answer(); }

    // "source goodsId" of each conversion request, goodsId as its JSON text.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : fake.requests_to("/union/convert"))
            out.push_back(member(r.body, "source") + " " + goods_id_json(r.body));
        return out;
    }

    FakeService fake;

  private:
    static std::string goods_id_json(const std::string& body) {
        const std::size_t at = body.find("\"goodsId\":") + 10;
        return body.substr(at, body.rfind(",\"sid\"") - at);
    }
    static std::string member(const std::string& body, const std::string& key) {
        const std::size_t at = body.find("\"" + key + "\":\"") + key.size() + 4;
        return body.substr(at, body.find('"', at) - at);
    }
    void answer() {
        fake.on("/union/convert", [](const RecordedRequest& r) {
            std::string id = goods_id_json(r.body);
            if (id.front() == '"')
                id = id.substr(1, id.size() - 2);
            if (id == "404")
                return Answer{200, R"({"code":40004,"msg":"商品不存在"})"};
            const std::string l = id == "500"   ? ""
                                  : id == "501" ? "https://union.example/a b"
                                                : link(member(r.body, "source"), id);
            return Answer{200, R"({"code":0,"data":{"url":")" + l + R"(","short_click_url":")" + l +
                                   R"(","click_url":")" + l + R"("}})"};
        });
    }
};

std::vector<std::string> text_args(const std::string& service, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"convert", "--text", "--service", service};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

test_support::Outcome convert_text(const std::string& service, const std::string& message,
                                   std::vector<std::string> more = {}) {
    return test_support::run_with_input(cli_path, text_args(service, std::move(more)), message);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Every form of every platform, in one message of several lines (CRLF, a byte order mark), with the links
// as chat messages carry them: before closing punctuation, in upper case, with tracking parameters.
TEST(CliText, EveryProductLinkIsReplacedAndEveryOtherByteKept) {
    Converting service;
    const struct {
        std::string before;  // the message's text, link included
        std::string after;   // what it becomes
        std::string sent;    // the conversion request's source and goodsId
    } parts[] = {
        {"\xEF\xBB\xBF【京东】https://item.jd.com/100012043978.html，",
         "\xEF\xBB\xBF【京东】" + link("jd", "100012043978") + "，", "jd 100012043978"},
        {"item.m.jd.com/product/100012043979.html。", link("jd", "100012043979") + "。", "jd 100012043979"},
        {"HTTP://ITEM.M.JD.COM/ware/view.action?skuId=1&wareId=100012043980！\r\n",
         link("jd", "100012043980") + "！\r\n", "jd 100012043980"},
        {"淘宝 item.taobao.com/item.htm?spm=a1z10.3-c&id=675839201234&ns=1#detail？",
         "淘宝 " + link("taobao", "675839201234") + "？", "taobao \"675839201234\""},
        {"detail.tmall.com/item.htm?id=AbCdEf2345-1z&skuId=4567890123456；",
         link("taobao", "AbCdEf2345-1z") + "；", "taobao \"AbCdEf2345-1z\""},
        {"https://detail.m.tmall.com/item.htm?id=612345678901、", link("taobao", "612345678901") + "、",
         "taobao \"612345678901\""},
        {"（h5.m.taobao.com/awp/core/detail.htm?ft=t&id=612345678902）",
         "（" + link("taobao", "612345678902") + "）", "taobao \"612345678902\""},
        {"「https://mobile.yangkeduo.com/goods.html?goods_id=300000000123&page_from=35」",
         "「" + link("pdd", "300000000123") + "」", "pdd 300000000123"},
        {"《mobile.yangkeduo.com/goods1.html?_wv=1&goods_id=9223372036854775808》",
         "《" + link("pdd", "9223372036854775808") + "》", "pdd 9223372036854775808"},
        {"【Mobile.Yangkeduo.com/goods2.html?goods_id=300000000125】\n",
         "【" + link("pdd", "300000000125") + "】\n", "pdd 300000000125"},
        {"yangkeduo.com/goods.html?goods_id=300000000126, ", link("pdd", "300000000126") + ", ",
         "pdd 300000000126"},
        {"detail.vip.com/detail-1710613449-6919421588457459945.html. ",
         link("vip", "6919421588457459945") + ". ", "vip \"6919421588457459945\""},
        {"(m.vip.com/product-1710613449-6919421588457459946.html) ",
         "(" + link("vip", "6919421588457459946") + ") ", "vip \"6919421588457459946\""},
        {"[https://haohuo.jinritemai.com/views/product/item2?id=3400000000123456789&origin_type=604] ",
         "[" + link("douyin", "3400000000123456789") + "] ", "douyin 3400000000123456789"},
        {"<haohuo.jinritemai.com/ecommerce/trade/detail/index.html?origin_type=pc&id=34000000001#x>! ",
         "<" + link("douyin", "34000000001") + ">! ", "douyin 34000000001"},
        {"item.jd.com/100012043981.html? ", link("jd", "100012043981") + "? ", "jd 100012043981"},
        {"item.jd.com/100012043982.html; 别家：https://www.amazon.cn/dp/B0123 和 "
         "shop.example.com/item.htm?id=5\r\n",
         link("jd", "100012043982") +
             "; 别家：https://www.amazon.cn/dp/B0123 和 shop.example.com/item.htm?id=5\r\n",
         "jd 100012043982"},
        // The same product again is converted once.
        {"再发一次：https://item.jd.com/100012043978.html", "再发一次：" + link("jd", "100012043978"), ""},
    };
    std::string message, expected;
    std::vector<std::string> sent;
    for (const auto& p : parts) {
        message += p.before;
        expected += p.after;
        if (!p.sent.empty())
            sent.push_back(p.sent);
    }
    const auto r = convert_text(service.fake.base_url(), message);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(service.sent(), sent);
    EXPECT_EQ(service.fake.connection_count(), 1u);
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), std::size(parts) + 1) << r.err;
    EXPECT_EQ(err[0],
              "链接 1（京东商品链接）https://item.jd.com/100012043978.html：商品编号 100012043978 → " +
                  link("jd", "100012043978"));
    EXPECT_EQ(err.back(), "共找到 18 个链接，全部已转换");
}

TEST(CliText, WhatCannotBeConvertedStaysWithItsReason) {
    Converting service;
    const std::string kept =
        "复制￥AbCd1234xyZ￥打开淘宝 item.taobao.com/item.htm?skuId=5&spm=a.id=6 "
        "item.jd.com/404.html ";
    const std::string more =
        " item.jd.com/0123.html item.jd.com/500.html item.jd.com/501.html "
        "https://item.jd.com:80@evil.example/1000.html\n";
    const auto r = convert_text(service.fake.base_url(), kept + "item.jd.com/7.html" + more);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, kept + link("jd", "7") + more);
    const std::string stays = "没有转换，原样保留：";
    EXPECT_EQ(
        lines(r.err),
        (std::vector<std::string>{
            "链接 1（淘口令）￥AbCd1234xyZ￥：" + stays + "淘口令只有淘宝应用能读出是哪个商品，这里无法转换",
            "链接 2（淘宝链接）item.taobao.com/item.htm?skuId=5&spm=a.id=6：" + stays +
                "链接里没有可识别的商品编号",
            "链接 3（京东商品链接）item.jd.com/404.html：商品编号 404，" + stays +
                "推广服务拒绝了转链请求：商品不存在（代码 40004）",
            "链接 4（京东商品链接）item.jd.com/7.html：商品编号 7 → " + link("jd", "7"),
            "链接 5（京东商品链接）item.jd.com/0123.html：商品编号 0123，" + stays +
                "该平台的商品编号是整数，不能以 0 开头",
            "链接 6（京东商品链接）item.jd.com/500.html：商品编号 500，" + stays + "推广服务给出的链接是空的",
            "链接 7（京东商品链接）item.jd.com/501.html：商品编号 501，" + stays +
                "推广服务给出的链接“https://union.example/a b”含有空白或控制字符，放进消息会断开",
            "链接 8（带用户名的链接）https://item.jd.com:80@evil.example/1000.html：" + stays +
                "“@”之前是用户名或密码，这个链接真正通向的是“evil.example”，不是京东的链接",
            "共找到 8 个链接：1 个已转换，7 个没有转换（原样保留）",
        }));
    EXPECT_EQ(service.sent(), (std::vector<std::string>{"jd 404", "jd 7", "jd 500", "jd 501"}));
}

TEST(CliText, MessagesWithoutProductLinksComeBackUnchanged) {
    Converting service;
    for (const std::string& message :
         {std::string("今天没有链接，只有 https://www.example.com/ 和价格￥99。\r\n"), std::string(""),
          std::string("\xFF\xFE\xC0\xAF\x00 bytes", 11)}) {
        const auto r = convert_text(service.fake.base_url(), message);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, message);
        EXPECT_EQ(r.err, "没有找到商品链接，消息原样输出\n");
    }
    EXPECT_TRUE(service.fake.requests().empty());
}

// A megabyte of text with invalid UTF-8 in it, links at its start, middle and end: every byte but the links'
// comes back as it was. The message is read from a file.
TEST(CliText, AMegabyteMessageWithInvalidUtf8KeepsEveryByte) {
    Converting service;
    std::string filler;
    while (filler.size() < (512u << 10))
        filler += "一段很长的文案，\xE6\x89 3.14 a.b \xFF\xFEok! ";
    const std::string message =
        "item.jd.com/1.html " + filler + "\r\nitem.jd.com/2.html\r\n" + filler + "\xC3item.jd.com/3.html";
    const std::string expected = link("jd", "1") + " " + filler + "\r\n" + link("jd", "2") + "\r\n" + filler +
                                 "\xC3" + link("jd", "3");
    ASSERT_GE(message.size(), 1u << 20);
    const fs::path file = fs::temp_directory_path() / ("mihuotong-text-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << message;
    const auto r =
        test_support::run(cli_path, text_args(service.fake.base_url(), {"--input", file.string()}));
    fs::remove(file);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << "output differs from the expected " << expected.size() << " bytes";
    EXPECT_EQ(service.sent(), (std::vector<std::string>{"jd 1", "jd 2", "jd 3"}));
}

TEST(CliText, BadUsageExitsTwoWithoutAsking) {
    Converting service;
    const std::string s = service.fake.base_url();
    const fs::path big = fs::temp_directory_path() / ("mihuotong-text-big-" + std::to_string(::getpid()));
    std::ofstream(big, std::ios::binary) << std::string((8u << 20) + 1, 'a');
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"convert", "--text", "--service", s, "--platform", "jd"}, "--text 不能与--platform同时使用"},
        {{"convert", "--text", "--service", s, "100"}, "--text 不能与商品编号同时使用"},
        {{"convert", "--text", "--service", s, "--qr", "qr"}, "--text 不能与--qr同时使用"},
        {{"convert", "--text", "--service", s, "--format", "json"}, "--text 不能与--format同时使用"},
        {{"convert", "--service", s, "100"}, "convert 缺少选项 --platform"},
        {{"convert", "--text", "--service", s, "--input", big.string()}, "消息超过 8 MiB 的上限，没有转换"},
        {{"convert", "--text", "--service", s, "--resolve", "u.jd.com:443"}, "--resolve 的取值应为"},
        {{"convert", "--text", "--service", s, "--resolve", "u.jd.com:0:127.0.0.1"},
         "端口必须是 1 到 65535 的整数"},
        {{"convert", "--text", "--service", s, "--resolve", "u.jd.com:443:localhost"},
         "“localhost”不是 IP 地址"},
        {{"convert", "--text", "--service", s, "--resolve", ":443:127.0.0.1"}, "主机名为空"},
        {{"convert", "--text", "--service", s, "--cacert", "/nonexistent/ca.pem"},
         "无法读取证书文件“/nonexistent/ca.pem”：文件或目录不存在"},
        {{"convert", "--text", "--service", s, "--cacert", "/tmp"}, "证书文件“/tmp”是一个目录"},
        {{"search", "--service", s, "--resolve", "a:1:1.2.3.4.5", "手机"}, "“1.2.3.4.5”不是 IP 地址"},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run_with_input(cli_path, c.args, "item.jd.com/1.html");
        EXPECT_EQ(r.exit_status, 2) << c.reason;
        EXPECT_EQ(r.out, "") << c.reason;
        EXPECT_EQ(r.err.rfind("用法错误：", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    fs::remove(big);
    const auto piped = test_support::run_with_input(cli_path, {"convert", "--text", "--service", s},
                                                    std::string((8u << 20) + 1, 'a'));
    EXPECT_EQ(piped.exit_status, 2);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err.rfind("用法错误：消息超过 8 MiB 的上限，没有转换\n", 0), 0u) << piped.err;
    EXPECT_TRUE(service.fake.requests().empty());
}

// Short links on an HTTPS fake that answers for all the platforms' short link hosts, each mapped to it with
// --resolve, its self-signed certificate trusted with --cacert; the service is reached the same way.
class ShortLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        tls_ = certificates_.make("hosts", short_hosts);
        ASSERT_TRUE(certificates_.ok());
        shortener_ = std::make_unique<FakeService>(tls_);
        service_ = std::make_unique<Converting>(tls_);
    }

    // The options that reach the fakes: --resolve for every host, the service by name, and --cacert.
    std::vector<std::string> network(bool trusted = true) const {
        std::vector<std::string> args;
        for (const std::string& host : short_hosts) {
            const int port = host == "union.example" ? service_->fake.port() : shortener_->port();
            args.insert(args.end(), {"--resolve", host + ":" + std::to_string(port) + ":127.0.0.1"});
        }
        if (trusted)
            args.insert(args.end(), {"--cacert", tls_.cert_file});
        return args;
    }
    std::string service_url() const {
        return "https://union.example:" + std::to_string(service_->fake.port());
    }
    // A short link's address on the shortener: "HOST:PORT" + path.
    std::string on(const std::string& host, const std::string& path) const {
        return host + ":" + std::to_string(shortener_->port()) + path;
    }
    test_support::Outcome run(const std::string& message, bool trusted = true) const {
        return convert_text(service_url(), message, network(trusted));
    }
    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : shortener_->requests())
            out.push_back(r.method + " " + r.header("Host") + r.target);
        return out;
    }

    test_support::Certificates certificates_;
    test_support::TlsFiles tls_;
    std::unique_ptr<FakeService> shortener_;
    std::unique_ptr<Converting> service_;
};

TEST_F(ShortLinks, FollowedHopByHopToTheProductLinkWhichIsNeverRequested) {
    // u.jd.com redirects to 3.cn, which redirects to the product page; the others go there at once, one
    // with a protocol-relative Location.
    shortener_->on("/a", redirect("https://" + on("3.cn", "/b")));
    shortener_->on("/b", redirect("https://item.jd.com/100012043978.html?spm=x"));
    shortener_->on("/x",
                   redirect("https://haohuo.jinritemai.com/views/product/item2?id=3400000000123456789"));
    shortener_->on("/h.AbC", redirect("//detail.tmall.com/item.htm?id=AbC-1&skuId=2"));
    shortener_->on("/p", redirect("https://mobile.yangkeduo.com/goods.html?goods_id=300000000123"));
    const std::string message = "京东 https://" + on("u.jd.com", "/a") + "，抖音 " +
                                on("v.douyin.com", "/x") + "\n天猫：" + on("M.TB.CN", "/h.AbC") +
                                "。拼多多 " + on("p.pinduoduo.com", "/p") + " 再来：https://" +
                                on("u.jd.com", "/a") + "\n";
    const auto r = run(message);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "京东 " + link("jd", "100012043978") + "，抖音 " +
                         link("douyin", "3400000000123456789") + "\n天猫：" + link("taobao", "AbC-1") +
                         "。拼多多 " + link("pdd", "300000000123") + " 再来：" + link("jd", "100012043978") +
                         "\n");
    // Each short link once, each hop under the host the link names; no product page. The links are followed
    // several at a time, so only the hops of one chain come in their order.
    std::vector<std::string> requests = requested();
    const auto hop = [&](const std::string& r) { return std::find(requests.begin(), requests.end(), r); };
    EXPECT_LT(hop("GET " + on("u.jd.com", "/a")), hop("GET " + on("3.cn", "/b")));
    std::sort(requests.begin(), requests.end());
    std::vector<std::string> expected = {
        "GET " + on("u.jd.com", "/a"),        "GET " + on("3.cn", "/b"),
        "GET " + on("v.douyin.com", "/x"),    "GET " + on("M.TB.CN", "/h.AbC"),
        "GET " + on("p.pinduoduo.com", "/p"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(service_->sent(), (std::vector<std::string>{"jd 100012043978", "douyin 3400000000123456789",
                                                          "taobao \"AbC-1\"", "pdd 300000000123"}));
    EXPECT_EQ(lines(r.err).at(0), "链接 1（京东短链接）https://" + on("u.jd.com", "/a") +
                                      "：跳转到 https://item.jd.com/100012043978.html?spm=x，京东商品编号 "
                                      "100012043978 → " +
                                      link("jd", "100012043978"));
}

TEST_F(ShortLinks, ThoseThatLeadNowhereStayWithTheirReason) {
    shortener_->on("/loop", redirect("https://" + on("u.jd.com", "/loop2")));
    shortener_->on("/loop2", redirect("https://" + on("u.jd.com", "/loop")));
    shortener_->on("/file", redirect("file:///etc/passwd"));
    shortener_->on("/home", Answer{200, "<html><title>首页</title></html>", "text/html"});
    const std::string loop = "https://" + on("u.jd.com", "/loop");
    const std::string file = on("s.click.taobao.com", "/file");
    const std::string home = on("e.tb.cn", "/h.home");
    shortener_->on("/h.home", redirect("https://" + on("p.pinduoduo.com", "/home")));
    const std::string message = loop + " " + file + " " + home + " item.jd.com/9.html";
    const auto r = run(message);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, loop + " " + file + " " + home + " " + link("jd", "9"));
    EXPECT_EQ(lines(r.err),
              (std::vector<std::string>{
                  "链接 1（京东短链接）" + loop + "：没有转换，原样保留：跳转形成循环：“https://" +
                      on("u.jd.com", "/loop2") + "”又跳回已经到过的“" + loop + "”",
                  "链接 2（淘宝短链接）" + file + "：没有转换，原样保留：“https://" + file +
                      "”跳转到“file:///etc/passwd”：不是 http 或 https 地址，不再跟随",
                  "链接 3（淘宝短链接）" + home + "：没有转换，原样保留：“https://" +
                      on("p.pinduoduo.com", "/home") + "”没有跳转（HTTP 200），不是可识别的商品链接",
                  "链接 4（京东商品链接）item.jd.com/9.html：商品编号 9 → " + link("jd", "9"),
                  "共找到 4 个链接：1 个已转换，3 个没有转换（原样保留）",
              }));
    EXPECT_EQ(shortener_->requests().size(), 5u);
}

// A Location may hold any bytes: what it gives as the goods id reaches the terminal only as escapes.
TEST_F(ShortLinks, ControlBytesOfARedirectAreShownAsEscapes) {
    shortener_->on("/esc", redirect("https://item.jd.com/1\x1b]0;owned\x07.html"));
    const std::string message = on("u.jd.com", "/esc");
    const auto r = run(message);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("商品编号 1\\x1b]0;owned\\x07，没有转换"), std::string::npos) << r.err;
}

// Without --cacert the fake's certificate is no authority's: the short link and the service are refused.
TEST_F(ShortLinks, AnUntrustedCertificateIsRefused) {
    shortener_->on("/a", redirect("https://item.jd.com/1.html"));
    const std::string message = on("u.jd.com", "/a") + " item.jd.com/2.html";
    const auto r = run(message, false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, message);
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_NE(err[0].find("服务器的证书未通过验证"), std::string::npos) << err[0];
    EXPECT_NE(err[1].find("转链请求失败：服务器的证书未通过验证"), std::string::npos) << err[1];
    EXPECT_TRUE(shortener_->requests().empty());
    EXPECT_TRUE(service_->fake.requests().empty());
}

// The time limit of every request holds for a short link that never answers: the link stays, the others are
// converted.
TEST_F(ShortLinks, OneThatNeverAnswersEndsAtTheTimeLimit) {
    Answer never = redirect("https://item.jd.com/1.html");
    never.gate = "never";
    shortener_->hold("never");
    shortener_->on("/hang", never);
    const std::string message = on("u.jd.com", "/hang") + " item.jd.com/2.html";
    test_support::Outcome r;
    std::thread cli([&] { r = run(message); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shortener_->held_at("never") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shortener_->held_at("never"), 1u);  // the request arrived and waits for an answer
    cli.join();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, on("u.jd.com", "/hang") + " " + link("jd", "2"));
    EXPECT_NE(r.err.find("失败：等待应答超时：15 秒内没有收到完整的应答"), std::string::npos) << r.err;
    shortener_->release("never");
}

// Every subcommand that asks the service takes --resolve and --cacert.
TEST_F(ShortLinks, EveryNetworkSubcommandTakesResolveAndCacert) {
    const std::string item =
        R"({"data":[{"goodsId":1,"goodsName":"耳机","shopName":"店","marketPrice":2,"price":1,"sales_tip":"3","goodsThumbUrl":"t"}]})";
    service_->fake.on("/union/search", Answer{200, item});
    service_->fake.on("/union/jingxuan", Answer{200, item});
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"search", "--platform", "jd", "耳机"},
             {"featured", "--platform", "jd"},
             {"convert", "--platform", "jd", "1"},
         }) {
        for (bool trusted : {true, false}) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--service", service_url()});
            const std::vector<std::string> reach = network(trusted);
            args.insert(args.end(), reach.begin(), reach.end());
            const auto r = test_support::run(cli_path, args);
            EXPECT_EQ(r.exit_status, trusted ? 0 : 1) << command[0] << " " << r.err;
            EXPECT_EQ(r.out.find(link("jd", "1")) != std::string::npos, trusted) << command[0] << r.out;
        }
    }
}

// --cacert adds to the system's authorities: in a mount namespace whose /etc/ssl/certs holds an authority
// of the test's own as the system's store, a host it signed and a host signed by the --cacert file are both
// reached in one run; without --cacert only the first.
TEST(CliTextTrust, TheExtraCertificateAddsToTheSystemsAuthorities) {
    if (test_support::run(UNSHARE_PATH, {"--user", "--map-root-user", "--mount", "/bin/true"}).exit_status !=
        0)
        GTEST_SKIP()
            << "no user and mount namespaces here: the system's store cannot be replaced for the test";
    test_support::Certificates certificates;
    const test_support::TlsFiles system_signed =
        certificates.make("system-signed", {"u.jd.com"}, "system-root");
    const test_support::TlsFiles extra = certificates.make("extra", {"3.cn"});
    ASSERT_TRUE(certificates.ok());
    const fs::path store = fs::path(certificates.dir()) / "store";
    fs::create_directory(store);
    fs::copy_file(certificates.authority_file("system-root"), store / "system-root.pem");
    fs::copy_file(certificates.authority_file("system-root"), store / "ca-certificates.crt");
    certificates.rehash(store.string());
    ASSERT_TRUE(certificates.ok());

    FakeService by_system(system_signed), by_extra(extra);
    Converting service;
    by_system.on("/s", redirect("https://item.jd.com/1.html"));
    by_extra.on("/e", redirect("https://item.jd.com/2.html"));
    const std::string a = "u.jd.com:" + std::to_string(by_system.port()) + "/s";
    const std::string b = "3.cn:" + std::to_string(by_extra.port()) + "/e";
    const std::string message = a + " " + b;
    for (bool extra_given : {true, false}) {
        std::vector<std::string> args = {"--user",       "--map-root-user",
                                         "--mount",      "/bin/sh",
                                         "-c",           "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"",
                                         store.string(), cli_path};
        const std::vector<std::string> text =
            text_args(service.fake.base_url(),
                      {"--resolve", "u.jd.com:" + std::to_string(by_system.port()) + ":127.0.0.1",
                       "--resolve", "3.cn:" + std::to_string(by_extra.port()) + ":127.0.0.1"});
        args.insert(args.end(), text.begin(), text.end());
        if (extra_given)
            args.insert(args.end(), {"--cacert", extra.cert_file});
        const auto r = test_support::run_with_input(UNSHARE_PATH, args, message);
        EXPECT_EQ(r.exit_status, extra_given ? 0 : 1) << r.err;
        EXPECT_EQ(r.out, link("jd", "1") + " " + (extra_given ? link("jd", "2") : b)) << r.err;
    }
    EXPECT_EQ(by_system.requests().size(), 2u);
    EXPECT_EQ(by_extra.requests().size(), 1u);
}

}  // namespace
