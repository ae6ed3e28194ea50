// End to end: mihuotong-cli against the real reference service on a free loopback port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "child_process.h"
#include "mihuotong/config.h"

namespace {

// Fixture that gives each test a service process of its own, with a fresh database in a private
// directory. SetUp starts the service and learns its address, the test runs the CLI against that
// address, and TearDown drops the service before its files. Tests that need real goods ids ask the
// same service directly over HTTP first, then compare the CLI's output with links built from url_.
class CliService : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir_template[] = "/tmp/mihuotong-cli-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        // Port 0 lets the kernel choose a free port, so tests running in parallel cannot collide;
        // the real port is known only from the line the service prints.
        service_ = std::make_unique<test_support::Background>(
            MIHUOTONG_SERVICE_PATH,
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--db", dir_ + "/db.sqlite"});
        url_ = service_->wait_for_line("正在监听 ", 120);
        // rfind with position 0 is a "starts with" test. A service that failed to start is
        // reported here, with its log, and the test body is then skipped.
        ASSERT_EQ(url_.rfind("http://127.0.0.1:", 0), 0u) << service_->log();
    }
    void TearDown() override {
        // The service object goes before the directory, so its database is not deleted from under
        // it.
        service_.reset();
        // The error_code overload does not throw, so a failed cleanup does not fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string dir_;
    std::unique_ptr<test_support::Background> service_;
    // Scheme, host and port without a trailing slash: the tests append paths such as "/go/jd/1"
    // directly.
    std::string url_;
};

TEST_F(CliService, SearchFindsRowsWithLinksOnEveryPlatform) {
    // Without --platform the search covers all five platforms in one run.
    const auto r = test_support::run(MIHUOTONG_CLI_PATH, {"search", "--format", "json", "--service", url_,
                                                          "--pub-id", mihuotong::config::pub_id, "手机"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    rapidjson::Document d;
    d.Parse(r.out.c_str(), r.out.size());
    ASSERT_TRUE(!d.HasParseError() && d.IsArray()) << r.out;

    std::map<std::string, int> linked;  // rows with a purchase link, per platform label
    std::vector<std::string> order;     // platforms in the order their rows came
    for (const auto& row : d.GetArray()) {
        ASSERT_TRUE(row.IsObject());
        ASSERT_TRUE(row.HasMember("platform") && row["platform"].IsString());
        const std::string platform = row["platform"].GetString();
        // Only neighbouring repeats are folded: rows of A, A, B give two entries, but A, B, A
        // gives three. The comparison below therefore checks that each platform's rows are
        // together, as well as the order of the platforms.
        if (order.empty() || order.back() != platform)
            order.push_back(platform);
        const auto& link = row["purchase_link"];
        if (link.IsString() && std::string(link.GetString()).rfind("http", 0) == 0)
            ++linked[platform];
    }
    EXPECT_EQ(order, (std::vector<std::string>{"京东", "拼多多", "淘宝", "唯品会", "抖音"}));
    for (const char* label : {"京东", "拼多多", "淘宝", "唯品会", "抖音"}) {
        // operator[] creates a zero for a platform that had no link, so the failure names the
        // label.
        EXPECT_GT(linked[label], 0) << label << " has no row with a purchase link";
    }
}

// The reference service refuses a body over its size limit with status 413, a code and a msg: a user reads
// that msg, once for the five platforms.
TEST_F(CliService, OversizedKeywordShowsTheServicesReasonOnce) {
    // 70000 bytes of keyword pass the 65536 limit before any JSON is added, yet stay below the 128
    // KiB Linux allows for a single argument.
    const auto r = test_support::run(
        MIHUOTONG_CLI_PATH, {"search", "--format", "json", "--service", url_, std::string(70000, 'k')});
    EXPECT_EQ(r.exit_status, 1);
    // Output stays valid JSON when the whole search fails: an empty array, with the reason on
    // stderr alone.
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_EQ(
        r.err,
        "京东、拼多多、淘宝、唯品会、抖音：推广服务拒绝了搜索请求：请求体太大：超过 65536 字节的上限（HTTP "
        "413，代码 40001）\n");
}

// Ids of the catalogue's featured lists convert to the service's own purchase links, on both id kinds.
TEST_F(CliService, ConvertGivesTheServicesLinks) {
    const std::string port = url_.substr(url_.rfind(':') + 1);
    httplib::Client client("127.0.0.1", std::stoi(port));
    for (const std::string source : {"jd", "taobao"}) {
        const auto list = client.Post("/union/jingxuan",
                                      R"({"pub_id":")" + std::string(mihuotong::config::pub_id) +
                                          R"(","type":1,"source":")" + source + R"(","page":1,"pageSize":3})",
                                      "application/json");
        ASSERT_TRUE(list);
        rapidjson::Document d;
        // Numbers are kept as their text, so GetString works for numeric and string ids alike and
        // long ids lose no digits.
        d.Parse<rapidjson::kParseNumbersAsStringsFlag>(list->body.c_str());
        std::vector<std::string> args = {"convert", "--platform", source, "--format",
                                         "csv",     "--service",  url_};
        std::string expected = "goods_id,purchase_link,reason\r\n";
        for (const auto& item : d["data"].GetArray()) {
            const std::string id = item["goodsId"].GetString();
            args.push_back(id);
            // The row ends in a comma because the reason column is empty for a converted id.
            expected +=
                id + "," + url_ + "/go/" + source + "/" + id + "?pub=" + mihuotong::config::pub_id + ",\r\n";
        }
        // Seven fixed arguments plus three ids. Without this check an empty list would pass, since
        // a lone header would match a lone header.
        ASSERT_EQ(args.size(), 10u);
        const auto r = test_support::run(MIHUOTONG_CLI_PATH, args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
}

// A message with links of the catalogue's products, one per platform and form: each becomes the service's
// own purchase link, the text around it stays.
TEST_F(CliService, ConvertTextGivesTheServicesLinks) {
    const std::string port = url_.substr(url_.rfind(':') + 1);
    httplib::Client client("127.0.0.1", std::stoi(port));
    // Returns the first product's id, or an empty string on any failure, because a gtest ASSERT
    // cannot be used in a lambda that returns a value. `more` is spliced into the JSON body as it
    // stands, so it must end with a comma.
    const auto first_id = [&](const std::string& path, const std::string& source, const std::string& more) {
        const auto list = client.Post(path,
                                      R"({"pub_id":")" + std::string(mihuotong::config::pub_id) + R"(",)" +
                                          more + R"("source":")" + source + R"(","page":1,"pageSize":1})",
                                      "application/json");
        rapidjson::Document d;
        if (list)
            d.Parse<rapidjson::kParseNumbersAsStringsFlag>(list->body.c_str());
        // With no answer the document stays null, and the && chain stops before a member is read
        // from it.
        const bool found = d.IsObject() && d.HasMember("data") && d["data"].IsArray() && !d["data"].Empty();
        return found ? std::string(d["data"][0]["goodsId"].GetString()) : std::string();
    };
    const std::string jd = first_id("/union/jingxuan", "jd", R"("type":1,)");
    const std::string taobao = first_id("/union/jingxuan", "taobao", R"("type":1,)");
    const std::string pdd = first_id("/union/jingxuan", "pdd", R"("type":1,)");
    const std::string vip = first_id("/union/jingxuan", "vip", R"("type":1,)");
    const std::string douyin =
        first_id("/union/search", "douyin", R"("sid":"2718","is_blockword":2,"keyword":"手机",)");
    for (const std::string* id : {&jd, &taobao, &pdd, &vip, &douyin})
        ASSERT_FALSE(id->empty());
    const auto go = [&](const std::string& source, const std::string& id) {
        return url_ + "/go/" + source + "/" + id + "?pub=" + mihuotong::config::pub_id;
    };
    // Links with and without a scheme, touching full-width punctuation and line ends. What belongs
    // to a link, such as "&skuId=1" or ".html", must vanish with it; the "，", "）" and "\r\n" after
    // it must stay.
    const std::string message =
        "【好价】https://item.jd.com/" + jd + ".html，淘宝 detail.tmall.com/item.htm?id=" + taobao +
        "&skuId=1\r\n拼多多（mobile.yangkeduo.com/goods.html?goods_id=" + pdd +
        "）唯品会 m.vip.com/product-1-" + vip +
        ".html。抖音 https://haohuo.jinritemai.com/views/product/item2?id=" + douyin + "\r\n";
    const std::string expected = "【好价】" + go("jd", jd) + "，淘宝 " + go("taobao", taobao) +
                                 "\r\n拼多多（" + go("pdd", pdd) + "）唯品会 " + go("vip", vip) + "。抖音 " +
                                 go("douyin", douyin) + "\r\n";
    const auto r =
        test_support::run_with_input(MIHUOTONG_CLI_PATH, {"convert", "--text", "--service", url_}, message);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // The summary is searched for, not compared whole, because stderr also carries a line per
    // link; stdout holds nothing but the message.
    EXPECT_NE(r.err.find("共找到 5 个链接，全部已转换"), std::string::npos) << r.err;
}

}  // namespace
