// The subcommands' work run in process, with calls of the test's own: what an internal error of the client
// does to the exit status and stderr, ids read from a stream, and a batch cut short.
#include <gtest/gtest.h>

#include <chrono>

#include <condition_variable>

#include <mutex>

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
        r.failure.reset();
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
    result.failure =
        getdata::Failure{getdata::FailureKind::internal_error, "客户端内部错误（injected），本次结果作废"};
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

// A message whose conversions an internal error cut short: the links left have its reason and stay; each
// short link is followed once however often it occurs, and a progress line shows at a terminal.
TEST(InternalError, CutsAMessageShortWithItsReasonForTheLinksLeft) {
    std::vector<std::string> followed;
    std::vector<std::string> converted;
    const cli::MessageCalls calls{
        [&](const std::string& url, const std::function<bool(const std::string&)>& wanted,
            getdata::Deadline) {
            followed.push_back(url);
            getdata::Destination d;
            const std::string page = "https://item.jd.com/2.html";
            if (wanted(page))
                d.url = page;
            return d;
        },
        [&](const std::vector<getdata::Goods>& goods) {
            for (const getdata::Goods& g : goods)
                converted.push_back(std::string(getdata::platform_info(g.platform).source) + " " + g.id);
            getdata::ConvertResult r;
            r.conversions.push_back({"1", std::string("https://u/1"), std::nullopt});
            r.failure = getdata::Failure{getdata::FailureKind::internal_error,
                                         "客户端内部错误（injected），本次结果作废"};
            return r;
        },
    };
    Captured io;
    const std::string message = "a item.jd.com/1.html b u.jd.com/x c https://u.jd.com/x d item.jd.com/2.html";
    const int status = cli::print_converted_message(message, calls, io.streams(true));
    EXPECT_EQ(status, cli::exit_failed);
    EXPECT_EQ(io.out(), "a https://u/1 b u.jd.com/x c https://u.jd.com/x d item.jd.com/2.html");
    EXPECT_EQ(followed, (std::vector<std::string>{"https://u.jd.com/x"}));
    EXPECT_EQ(converted, (std::vector<std::string>{"jd 1", "jd 2"}));
    const std::string why = "，没有转换，原样保留：客户端内部错误（injected），本次结果作废\n";
    EXPECT_EQ(
        io.err(),
        "找到 4 个链接，正在转换……\n"
        "链接 1（京东商品链接）item.jd.com/1.html：商品编号 1 → https://u/1\n"
        "链接 2（京东短链接）u.jd.com/x：跳转到 https://item.jd.com/2.html，京东商品编号 2" +
            why +
            "链接 3（京东短链接）https://u.jd.com/x：跳转到 https://item.jd.com/2.html，京东商品编号 2" +
            why + "链接 4（京东商品链接）item.jd.com/2.html：商品编号 2" + why +
            "共找到 4 个链接：1 个已转换，3 个没有转换（原样保留）\n");
}

// Every byte up to the cap, nothing past it, and a file that cannot be read is no empty one.
TEST(ReadFile, TheWholeFileUpToTheCapOrWhyNot) {
    const std::string bytes = std::string("\xEF\xBB\xBF\r\n\0\xFF", 6) + std::string(200000, 'x');
    const struct {
        std::size_t cap;
        bool too_large;
    } cases[] = {{bytes.size(), false}, {bytes.size() + 1, false}, {bytes.size() - 1, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        std::FILE* file = std::tmpfile();
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::rewind(file);
        const cli::FileText read = cli::read_file(file, "文件", c.cap);
        std::fclose(file);
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.too_large, c.too_large);
        EXPECT_TRUE(read.text == (c.too_large ? "" : bytes));
    }
    std::FILE* empty = std::tmpfile();
    const cli::FileText nothing = cli::read_file(empty, "文件", 0);
    std::fclose(empty);
    EXPECT_EQ(nothing.text, "");
    EXPECT_FALSE(nothing.too_large);

    std::FILE* directory = std::fopen("/", "rb");
    ASSERT_NE(directory, nullptr);
    const cli::FileText refused = cli::read_file(directory, "目录“/”", 10);
    std::fclose(directory);
    EXPECT_EQ(refused.failure, "无法读取目录“/”：这是一个目录");
}

TEST(Failures, PlatformsWithTheSameReasonShareALine) {
    const cli::PlatformCall call = [](Platform p) {
        getdata::CallResult r;
        if (p != Platform::Vip)
            r.failure = getdata::Failure{getdata::FailureKind::unreachable,
                                         p == Platform::Taobao ? "原因乙" : "原因甲"};
        return r;
    };
    Captured io;
    const int status = cli::print_rows({Platform::Jd, Platform::Taobao, Platform::Vip, Platform::Douyin},
                                       call, "json", io.streams());
    EXPECT_EQ(status, cli::exit_failed);
    EXPECT_EQ(io.err(), "京东、抖音：原因甲\n淘宝：原因乙\n");
    EXPECT_EQ(io.out(), "[]\n");
}

// Short links that never answer: at most four are followed at a time, all of them within the one time limit
// of the message, and those it left no time for stay with it as their reason.
TEST(MessageShortLinks, FollowedFourAtATimeWithinOneTimeLimit) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    std::vector<std::string> followed;
    std::optional<getdata::Deadline> seen_deadline;
    cli::MessageCalls calls{
        [&](const std::string& url, const std::function<bool(const std::string&)>&,
            getdata::Deadline deadline) {
            std::unique_lock<std::mutex> lock(mutex);
            followed.push_back(url);
            seen_deadline = deadline;
            most = std::max(most, ++running);
            // A link that hangs: its request ends at the deadline, as the client's requests do.
            changed.wait_until(lock, deadline, [] { return false; });
            --running;
            getdata::Destination d;
            d.failure = getdata::Failure{getdata::FailureKind::timed_out, "等待应答超时"};
            return d;
        },
        [](const std::vector<getdata::Goods>& goods) {
            getdata::ConvertResult r;
            for (const getdata::Goods& g : goods)
                r.conversions.push_back({g.id, "https://u/" + g.id, std::nullopt});
            return r;
        },
    };
    calls.follow_time_limit = std::chrono::milliseconds(300);
    std::string message;
    for (int i = 1; i <= 8; ++i)
        message += "u.jd.com/s" + std::to_string(i) + " ";
    message += "u.jd.com/s1 item.jd.com/9.html";
    Captured io;
    const auto started = std::chrono::steady_clock::now();
    const int status = cli::print_converted_message(message, calls, io.streams());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status, cli::exit_failed);
    EXPECT_EQ(most, 4);
    EXPECT_EQ(followed.size(), 4u) << "the others had no time left";
    ASSERT_TRUE(seen_deadline);
    // One deadline for them all, set as the following began.
    EXPECT_GE(*seen_deadline, started + std::chrono::milliseconds(300));
    EXPECT_LE(*seen_deadline, started + std::chrono::milliseconds(300) + took);
    EXPECT_LT(took, std::chrono::seconds(10));
    const std::string err = io.err();
    std::size_t limited = 0;
    for (std::size_t at = 0;
         (at = err.find("所有短链接合计的时间限制（0.3 秒）已到，没有跟随完", at)) != std::string::npos; ++at)
        ++limited;
    EXPECT_EQ(limited, 9u) << err;  // each of the nine short links, the one given twice included
    EXPECT_NE(err.find("链接 10（京东商品链接）item.jd.com/9.html：商品编号 9 → https://u/9"),
              std::string::npos)
        << err;
    EXPECT_EQ(io.out(), message.substr(0, message.rfind(' ') + 1) + "https://u/9");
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
