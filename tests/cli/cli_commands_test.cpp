// The subcommands' work run in process, with calls of the test's own: what an internal error of the client
// does to the exit status and stderr, ids read from a stream, and a batch cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "getdata/exchange.h"
#include "run.h"

namespace {

using getdata::Platform;

// stdout and stderr of a command, in memory.
class Captured {
  public:
    Captured() : out_(std::tmpfile()), err_(std::tmpfile()) {}
    ~Captured() {
        std::fclose(out_);
        std::fclose(err_);
    }
    cli::Streams streams(bool progress = false) const { return {out_, err_, progress}; }
    std::string out() const { return text(out_); }
    std::string err() const { return text(err_); }

  private:
    static std::string text(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;)
            s += static_cast<char>(c);
        return s;
    }
    std::FILE* out_;
    std::FILE* err_;
};

// An exchange that answers a page of two items and their links, but throws at the request numbered `at`.
getdata::Exchange throwing_at(int at) {
    auto sent = std::make_shared<int>(0);
    return [sent, at](std::string_view, const std::string&) {
        if (++*sent == at)
            throw std::runtime_error("injected");
        getdata::http::Response r;
        r.ok = true;
        r.status = 200;
        r.body = *sent == 1 ? R"({"data":[{"goodsName":"A","goodsId":1},{"goodsName":"B","goodsId":2}]})"
                            : R"({"data":{"url":"U"}})";
        return r;
    };
}

// An internal error in the client is a failure like any other: exit 1, the reason after the platform's label,
// never the silent success of an empty result.
TEST(InternalError, FailsTheRunWithItsReason) {
    const getdata::Settings s{"http://127.0.0.1:9", "518006", "2718"};
    for (int at : {1, 3}) {
        Captured io;
        const cli::PlatformCall call = [&](Platform p) {
            return getdata::search_with(s, p, 1, 20, "k",
                                        p == Platform::Jd ? throwing_at(at) : throwing_at(0));
        };
        const int status = cli::print_rows({Platform::Pdd, Platform::Jd}, call, "json", io.streams(true));
        EXPECT_EQ(status, cli::exit_failed) << at;
        const std::string err = io.err();
        EXPECT_NE(err.find("京东：客户端内部错误（injected），本次结果作废\n"), std::string::npos) << err;
        EXPECT_NE(err.find("京东：失败，0 个商品\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("京东：完成"), std::string::npos) << err;
        EXPECT_NE(err.find("拼多多：完成，2 个商品\n"), std::string::npos) << err;
        EXPECT_EQ(io.out().find("京东"), std::string::npos) << "no row of the failed platform";
    }
}

TEST(InternalError, CutsABatchShortWithItsReasonForTheRest) {
    getdata::ConvertResult result;
    result.conversions.push_back({"1", std::string("https://u/1"), std::nullopt});
    result.failure = "客户端内部错误（injected），本次结果作废";
    Captured io;
    const int status = cli::print_conversions({"1", "2", "3"}, result, {"csv", ""}, io.streams());
    EXPECT_EQ(status, cli::exit_failed);
    EXPECT_EQ(io.out(),
              "goods_id,purchase_link,reason\r\n"
              "1,https://u/1,\r\n"
              "2,,客户端内部错误（injected），本次结果作废\r\n"
              "3,,客户端内部错误（injected），本次结果作废\r\n");
    EXPECT_EQ(io.err(), "共 3 个编号，其中 2 个失败，原因见输出中各编号的“原因”（reason）\n");
}

TEST(Failures, PlatformsWithTheSameReasonShareALine) {
    const cli::PlatformCall call = [](Platform p) {
        getdata::CallResult r;
        if (p != Platform::Vip)
            r.failure = p == Platform::Taobao ? "原因乙" : "原因甲";
        return r;
    };
    Captured io;
    const int status = cli::print_rows({Platform::Jd, Platform::Taobao, Platform::Vip, Platform::Douyin},
                                       call, "json", io.streams());
    EXPECT_EQ(status, cli::exit_failed);
    EXPECT_EQ(io.err(), "京东、抖音：原因甲\n淘宝：原因乙\n");
    EXPECT_EQ(io.out(), "[]\n");
}

TEST(ReadIds, OneALineTrimmedWithoutBlanksAndComments) {
    const struct {
        std::string text;
        std::vector<std::string> ids;
    } cases[] = {
        {"1\n2\n3", {"1", "2", "3"}},
        {"1\r\n2\r\n", {"1", "2"}},
        {"\xEF\xBB\xBF"
         "10\n",
         {"10"}},
        {"# a list\n\n  7  \n\t8\t\n   \n#9\n  # 10\n11 # not a comment\n", {"7", "8", "11 # not a comment"}},
        {"a b\n", {"a b"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
        {"", {}},
        {"\n\n#\n", {}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(cli::read_ids(in), c.ids) << c.text;
    }
}

}  // namespace
