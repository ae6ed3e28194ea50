// End to end: mihuotong-cli against the real reference service on a free loopback port.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "child_process.h"
#include "mihuotong/config.h"

namespace clitest = test_support;

namespace {

class CliService : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir_template[] = "/tmp/mihuotong-cli-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        service_ = std::make_unique<clitest::Background>(
            MIHUOTONG_SERVICE_PATH,
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--db", dir_ + "/db.sqlite"});
        url_ = service_->wait_for_line("listening on ", 120);
        ASSERT_EQ(url_.rfind("http://127.0.0.1:", 0), 0u) << service_->log();
    }
    void TearDown() override {
        service_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string dir_;
    std::unique_ptr<clitest::Background> service_;
    std::string url_;
};

TEST_F(CliService, SearchFindsRowsWithLinksOnEveryPlatform) {
    const auto r = clitest::run(MIHUOTONG_CLI_PATH, {"search", "--format", "json", "--service", url_,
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
        if (order.empty() || order.back() != platform)
            order.push_back(platform);
        const auto& link = row["purchase_link"];
        if (link.IsString() && std::string(link.GetString()).rfind("http", 0) == 0)
            ++linked[platform];
    }
    EXPECT_EQ(order, (std::vector<std::string>{"京东", "拼多多", "淘宝", "唯品会", "抖音"}));
    for (const char* label : {"京东", "拼多多", "淘宝", "唯品会", "抖音"}) {
        EXPECT_GT(linked[label], 0) << label << " has no row with a purchase link";
    }
}

}  // namespace
