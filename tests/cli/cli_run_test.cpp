// The built mihuotong-cli run as a child process against a loopback fake of the affiliate service: exit
// statuses, what reaches stderr, and the rows on stdout.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_service.h"
#include "json_output.h"
#include "mihuotong/config.h"
#include "raw_peer.h"

namespace {

// Runs the command-line program once or more per test and checks what comes back: exit status,
// stdout, stderr and the requests a local fake recorded. Most tests build a FakeService from one
// Script per source name; its list handler builds products from the script, and its convert
// handler turns each goods id into a link. The program's JSON then passes through json_rows and
// platforms_of, while request bodies pass through members. A test passes the fake's url to the
// program with --service, so the fake must outlive the run. Failure tests swap in bare fakes, a
// raw peer or a closed port.
const std::string cli_path = MIHUOTONG_CLI_PATH;

// How the fake answers one platform's keyword search or featured list.
struct Script {
    // Items answers with products, Empty with a valid but empty list, Garbage with an HTML page
    // where JSON is expected. The order of the fields matters, because tests fill them by
    // position: {Script::Items, 1, 400} is one product after 400 ms.
    enum Mode { Items, Empty, Garbage } mode = Items;
    // Read only in Items mode; the other two modes ignore it.
    int items = 2;
    // Applies in every mode, since answer_list sets the delay before it looks at the mode.
    int delay_ms = 0;
};

// A tiny affiliate service on 127.0.0.1: lists per the script of each source, and a link for every goods id.
class FakeService {
  public:
    // The handlers capture this, so the object has to stay where it was built for as long as it
    // serves. Search and featured share one handler, which means a script answers both in the same
    // way.
    explicit FakeService(std::map<std::string, Script> scripts) : scripts_(std::move(scripts)) {
        const auto list = [this](const test_support::RecordedRequest& r) { return answer_list(r); };
        fake_.on("/union/search", list);
        fake_.on("/union/jingxuan", list);
        fake_.on("/union/convert", &FakeService::answer_convert);
    }

    std::string url() const { return fake_.base_url(); }
    // Returned by value, so a test can index the list without holding on to the fake's own
    // storage.
    std::vector<test_support::RecordedRequest> requests() const { return fake_.requests(); }

  private:
    // There is no error check: a body that does not parse leaves a null document, which
    // member_text and its callers see as "not an object".
    static rapidjson::Document parse(const std::string& body) {
        rapidjson::Document d;
        d.Parse(body.c_str(), body.size());
        return d;
    }

    // Gives "?" for a missing key or an unexpected type instead of asserting inside RapidJSON. The
    // "?" then shows up in a link or as an unknown source, where a test can notice it.
    static std::string member_text(const rapidjson::Document& d, const char* key) {
        if (!d.IsObject() || !d.HasMember(key))
            return "?";
        const auto& v = d[key];
        if (v.IsString())
            return v.GetString();
        // Goods ids may arrive as a string or as a number; both end up as the same digits in the
        // link.
        if (v.IsUint64())
            return std::to_string(v.GetUint64());
        return "?";
    }

    // Builds one platform's list from its script. The source in the request body picks the script,
    // so one fake can play several platforms in a single run.
    test_support::Answer answer_list(const test_support::RecordedRequest& req) const {
        const std::string source = member_text(parse(req.body), "source");
        const auto it = scripts_.find(source);
        // A source without a script gets an empty list, not an error. That is why FakeService({})
        // suits tests that care only about the requests: the run succeeds and there is nothing to
        // convert.
        const Script script = it == scripts_.end() ? Script{Script::Empty} : it->second;
        test_support::Answer a;
        a.delay = std::chrono::milliseconds(script.delay_ms);
        // The 502 is only words in the page. The HTTP status keeps the Answer's default, so the
        // program has to recognise the failure from the content.
        if (script.mode == Script::Garbage) {
            a.body = "<html>502 Bad Gateway</html>";
            a.content_type = "text/html";
            return a;
        }
        std::string data;
        // The mode is tested in the loop condition, so Empty skips the loop and falls through to a
        // well-formed "data":[]. The ids are near 10^18, above 2^53: read as doubles, the ids of
        // products 0 and 1 would become the same number.
        for (int i = 0; script.mode == Script::Items && i < script.items; ++i) {
            data += std::string(data.empty() ? "" : ",") + "{\"shopName\":\"" + source +
                    "店\",\"goodsName\":\"" + source + "商品" + std::to_string(i) +
                    "\",\"marketPrice\":\"29.90\",\"price\":19.9,\"sales_tip\":320,\"goodsId\":"
                    "100000000000000000" +
                    std::to_string(i) + ",\"goodsThumbUrl\":\"http://127.0.0.1/t/" + std::to_string(i) +
                    ".jpg\"}";
        }
        a.body = "{\"code\":0,\"data\":[" + data + "]}";
        return a;
    }

    // Static because it needs no script: the link is made from the request alone, for example
    // /buy/jd/ followed by the goods id. The same link goes into three members, so one answer
    // serves platforms that read different ones.
    static test_support::Answer answer_convert(const test_support::RecordedRequest& req) {
        const rapidjson::Document d = parse(req.body);
        const std::string link =
            "http://127.0.0.1/buy/" + member_text(d, "source") + "/" + member_text(d, "goodsId");
        return {200, "{\"data\":{\"url\":\"" + link + "\",\"short_click_url\":\"" + link +
                         "\",\"click_url\":\"" + link + "\"}}"};
    }

    // Const because the handlers only read it while requests are being answered.
    const std::map<std::string, Script> scripts_;
    test_support::FakeService fake_;  // last: it stops serving before the scripts go
};

// Just the members these tests compare; the other columns are covered by the format and sales tip
// tests.
struct Row {
    std::string platform, goods_name, purchase_link;
};

// The rows of the program's JSON output, in order; a parse failure fails the test.
std::vector<Row> json_rows(const std::string& out) {
    // The indexes 0, 1 and 2 follow the order of the key list passed to objects, so the list and
    // the Row fields have to change together.
    std::vector<Row> rows;
    for (const auto& o : json_output::objects(out, {"platform", "goods_name", "purchase_link"}))
        rows.push_back({o[0], o[1], o[2]});
    return rows;
}

// Keeps order and repeats, so one comparison checks both how many rows each platform gave and
// where they stand.
std::vector<std::string> platforms_of(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.platform);
    return out;
}

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(CliRun, FailedPlatformIsReportedWhileOthersRowsArePrinted) {
    // Pinduoduo sits between two working platforms, so its failure must neither stop the one after
    // it nor drop the rows of the one before it. Two JD rows and one Taobao row are left.
    FakeService service(
        {{"jd", {Script::Items, 2}}, {"pdd", {Script::Garbage}}, {"taobao", {Script::Items, 1}}});
    const auto r = test_support::run(cli_path, {"search", "--platform", "jd,pdd,taobao", "--format", "json",
                                                "--service", service.url(), "手机"});
    // One failed platform is enough for status 1, even though rows were printed. The label checks
    // below make sure that the platforms that worked are not blamed.
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "拼多多")) << r.err;
    EXPECT_FALSE(has(r.err, "京东")) << r.err;
    EXPECT_FALSE(has(r.err, "淘宝")) << r.err;
    const auto rows = json_rows(r.out);
    EXPECT_EQ(platforms_of(rows), (std::vector<std::string>{"京东", "京东", "淘宝"}));
    for (const auto& row : rows) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It shows
        // that the link came from the fake's conversion answer.
        EXPECT_EQ(row.purchase_link.rfind("http://127.0.0.1/buy/", 0), 0u) << row.purchase_link;
    }
}

TEST(CliRun, UnreachableServiceFailsEveryPlatform) {
    // Nothing listens on this port, so connecting fails at once instead of waiting for a timeout.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    // No --platform is given, so all five default platforms are asked and each label has to appear
    // in stderr.
    const auto r = test_support::run(cli_path, {"search", "--format", "json", "--service", closed, "手机"});
    EXPECT_EQ(r.exit_status, 1);
    for (const char* label : {"京东", "拼多多", "淘宝", "唯品会", "抖音"}) {
        EXPECT_TRUE(has(r.err, label)) << label << " missing from: " << r.err;
    }
    // Even when everything fails, stdout stays valid JSON for a program that reads it.
    EXPECT_EQ(r.out, "[]\n");
}

TEST(CliRun, RowsFollowTheListedOrderNotTheArrivalOrder) {
    // JD answers last, whatever its place in the list.
    FakeService service(
        {{"jd", {Script::Items, 1, 400}}, {"taobao", {Script::Items, 2}}, {"vip", {Script::Items, 1}}});
    // JD has one row, Taobao two and Vipshop one. Printing in arrival order would put JD last in
    // every case, which only the third list would accept; the first two catch it.
    const struct {
        const char* list;
        std::vector<std::string> expected;
    } cases[] = {
        {"jd,taobao,vip", {"京东", "淘宝", "淘宝", "唯品会"}},
        {"vip,jd,taobao", {"唯品会", "京东", "淘宝", "淘宝"}},
        {"taobao,vip,jd", {"淘宝", "淘宝", "唯品会", "京东"}},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run(cli_path, {"search", "--platform", c.list, "--format", "json",
                                                    "--service", service.url(), "手机"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(platforms_of(json_rows(r.out)), c.expected) << c.list;
    }
}

TEST(CliRun, PlatformsThatFoundNothingStillAnswered) {
    // An empty list counts as an answer, so JD must not turn the exit status into 1 or leave a
    // line on stderr.
    FakeService service({{"jd", {Script::Empty}}, {"vip", {Script::Items, 1}}});
    const auto r = test_support::run(
        cli_path, {"search", "--platform", "jd,vip", "--format", "json", "--service", service.url(), "手机"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "") << "progress only goes to a terminal";
    const auto rows = json_rows(r.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].platform, "唯品会");
    EXPECT_EQ(rows[0].goods_name, "vip商品0");
}

TEST(CliRun, NothingFoundAnywhereIsSaidOnStderr) {
    // Header rows alone (table, csv) or an empty array would leave a person wondering whether it worked.
    FakeService service({{"jd", {Script::Empty}}, {"vip", {Script::Empty}}});
    // Covers the default table, csv and the featured command. Index 2 is the platform list in each
    // of them, which the trace below relies on.
    const std::vector<std::vector<std::string>> commands = {
        {"search", "--platform", "jd,vip", "--service", service.url(), "连衣裙"},
        {"search", "--platform", "jd", "--format", "csv", "--service", service.url(), "连衣裙"},
        {"featured", "--platform", "vip", "--service", service.url()},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[2]);
        const auto r = test_support::run(cli_path, args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        // The whole of stderr is compared, so with two empty platforms the sentence must still
        // appear once and not once per platform. Finding nothing is still a success, status 0.
        EXPECT_EQ(r.err, "没有找到商品：每个平台都已应答，但都没有符合的商品\n");
    }
}

TEST(CliRun, ProgressPerPlatformOnlyAtATerminal) {
    // One platform that works and one that fails, so both forms of the progress line can be
    // checked in the same run.
    FakeService service({{"jd", {Script::Items, 2}}, {"vip", {Script::Garbage}}});
    const std::vector<std::string> args = {"search", "--platform", "jd,vip",      "--format",
                                           "json",   "--service",  service.url(), "手机"};
    // The child gets a terminal here, which is what turns the progress lines on; the later run
    // with the same arguments uses pipes.
    const auto tty = test_support::run_in_terminal(cli_path, args);
    EXPECT_EQ(tty.exit_status, 1) << tty.out;
    for (const char* line : {"京东：完成，2 个商品", "唯品会：失败，0 个商品"}) {
        EXPECT_TRUE(has(tty.out, line)) << line << " missing from: " << tty.out;
    }
    // Without a terminal the progress must vanish, but the failure report for Vipshop must not:
    // scripts still need to learn which platform failed.
    const auto piped = test_support::run(cli_path, args);
    EXPECT_EQ(piped.exit_status, 1);
    EXPECT_FALSE(has(piped.err, "完成")) << piped.err;
    EXPECT_TRUE(has(piped.err, "唯品会")) << piped.err;
}

// The members of a request body as text, numbers by their digits and strings quoted.
std::map<std::string, std::string> members(const std::string& body) {
    // The quotes keep JSON types apart: a page sent as 3 becomes 3, while one sent as "3" becomes
    // "3" with its quotes. Comparing the resulting text therefore checks the type as well as the
    // value.
    rapidjson::Document d;
    d.Parse(body.c_str(), body.size());
    std::map<std::string, std::string> out;
    // A body that is no object gives an empty map, which matches none of the expected ones, so the
    // test fails on the comparison and not on an assertion in RapidJSON.
    if (!d.IsObject())
        return out;
    for (const auto& m : d.GetObject()) {
        const auto& v = m.value;
        // Anything that is neither a string nor a signed 64-bit integer becomes "?", so an
        // unexpected null, fraction or nested value makes the comparison fail.
        out[m.name.GetString()] = v.IsString()  ? "\"" + std::string(v.GetString()) + "\""
                                  : v.IsInt64() ? std::to_string(v.GetInt64())
                                                : "?";
    }
    return out;
}

TEST(CliRun, OptionsReachTheService) {
    // The expected defaults come from the build's own configuration, so the test holds for
    // whatever ids it was built with. The quotes match the form that members gives to strings.
    const std::string build_pub = std::string("\"") + mihuotong::config::pub_id + "\"";
    const std::string build_sid = std::string("\"") + mihuotong::config::sid + "\"";
    // Each expected map is the whole body, so an extra member fails as surely as a missing one.
    // The keyword " 手机 壳 " must keep its outer spaces. "010" must give 10, not the octal 8, and
    // "+08" must give 8. Featured sends neither a sid nor a keyword.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* path;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"search with every option",
         {"search", "--platform", "vip", "--page", "3", "--page-size", "7", "--pub-id", "123456", "--sid",
          "4321", " 手机 壳 "},
         "/union/search",
         {{"pub_id", "\"123456\""},
          {"sid", "\"4321\""},
          {"is_blockword", "2"},
          {"keyword", "\" 手机 壳 \""},
          {"source", "\"vip\""},
          {"page", "3"},
          {"pageSize", "7"}}},
        {"search defaults",
         {"search", "--platform", "douyin", "包"},
         "/union/search",
         {{"pub_id", build_pub},
          {"sid", build_sid},
          {"is_blockword", "2"},
          {"keyword", "\"包\""},
          {"source", "\"douyin\""},
          {"page", "1"},
          {"pageSize", "20"}}},
        {"numbers read as decimal",
         {"search", "--platform", "jd", "--page", "010", "--page-size", "+08", "k"},
         "/union/search",
         {{"pub_id", build_pub},
          {"sid", build_sid},
          {"is_blockword", "2"},
          {"keyword", "\"k\""},
          {"source", "\"jd\""},
          {"page", "10"},
          {"pageSize", "8"}}},
        {"featured",
         {"featured", "--platform", "taobao", "--page", "2", "--pub-id", "654321"},
         "/union/jingxuan",
         {{"pub_id", "\"654321\""},
          {"type", "1"},
          {"source", "\"taobao\""},
          {"page", "2"},
          {"pageSize", "20"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps the request count at one. With no scripts the list is
        // empty, so no conversion requests follow the one being checked.
        FakeService service({});
        std::vector<std::string> args = c.args;
        // Inserted after index 0, because the subcommand has to stay first.
        args.insert(args.begin() + 1, {"--service", service.url()});
        const auto r = test_support::run(cli_path, args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        const auto requests = service.requests();
        // ASSERT and not EXPECT, since the next lines read requests[0].
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(members(requests[0].body), c.expected) << requests[0].body;
    }
}

TEST(CliRun, SearchAsksEveryPlatformByDefault) {
    FakeService service({});
    const auto r = test_support::run(cli_path, {"search", "--service", service.url(), "手机"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // A multiset keeps repeats, so a platform asked twice fails the test; a plain set would hide
    // it. The order is left open, as requests may arrive in any order.
    std::multiset<std::string> sources;
    for (const auto& req : service.requests())
        sources.insert(members(req.body)["source"]);
    EXPECT_EQ(sources,
              (std::multiset<std::string>{"\"jd\"", "\"pdd\"", "\"taobao\"", "\"vip\"", "\"douyin\""}));
}

TEST(CliRun, FormatOptionPicksTheOutput) {
    FakeService service({{"pdd", {Script::Items, 2}}});
    // The expected counts are for two products: csv has a header and two rows, so 3 lines; the
    // table takes 4 and the JSON is a single line. The csv header ends in \r so that its CRLF line
    // end is checked too.
    const struct {
        std::vector<std::string> format_args;
        std::string first_line;
        std::size_t lines;
    } cases[] = {
        {{}, "平台    店铺名称", 4},
        {{"--format", "table"}, "平台    店铺名称", 4},
        {{"--format", "csv"},
         "platform,shop_name,goods_name,market_price,price,sales_tip,purchase_link,thumbnail_url\r",
         3},
        {{"--format", "json"}, "[{\"platform\":\"拼多多\"", 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"search", "--platform", "pdd", "--service", service.url()};
        args.insert(args.end(), c.format_args.begin(), c.format_args.end());
        // The keyword goes last, after any format options; the first case has none and so tests
        // that the table is the default.
        args.push_back("手机");
        const auto r = test_support::run(cli_path, args);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        // Only the start of the output is compared, so each expected text may be shorter than the
        // real first line.
        EXPECT_EQ(r.out.substr(0, c.first_line.size()), c.first_line);
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.lines);
    }
}

TEST(CliRun, BadUsageExitsTwoWithoutAsking) {
    FakeService service({{"jd", {Script::Items, 1}}});
    const std::string s = service.url();
    // Each case breaks one rule: missing, empty or surplus arguments, unknown or repeated options,
    // and values outside their range or form. Some sit near a limit: a pub id of 5 digits where 6
    // are accepted elsewhere, or a port of 0 or 99999. Others test strict parsing, such as
    // full-width digits in a sid or a page number too large for 64 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"find", "手机"},
        {"search", "--service", s},
        {"search", "--service", s, ""},
        {"search", "--service", s, "手机", "多余"},
        {"search", "--service", s, "--bogus", "手机"},
        {"search", "--service", s, "--page"},
        {"search", "--service", s, "--page", "0", "手机"},
        {"search", "--service", s, "--page", "-2", "手机"},
        {"search", "--service", s, "--page", "abc", "手机"},
        {"search", "--service", s, "--page", "99999999999999999999", "手机"},
        {"search", "--service", s, "--page", "1", "--page", "2", "手机"},
        {"search", "--service", s, "--page-size", "0", "手机"},
        {"search", "--service", s, "--page-size", "100000", "手机"},
        {"search", "--service", s, "--pub-id", "12345", "手机"},
        {"search", "--service", s, "--pub-id", "12345a", "手机"},
        {"search", "--service", s, "--pub-id", "", "手机"},
        {"search", "--service", s, "--sid", "123", "手机"},
        {"search", "--service", s, "--sid", "１２３４", "手机"},
        {"search", "--service", "ftp://127.0.0.1", "手机"},
        {"search", "--service", "http://", "手机"},
        {"search", "--service", "127.0.0.1:18600", "手机"},
        {"search", "--service", "http://127.0.0.1:99999", "手机"},
        {"search", "--service", "http://127.0.0.1:0", "手机"},
        {"search", "--service", "http://127.0.0.1:1:2", "手机"},
        {"search", "--service", "http://127.0.0.1:/", "手机"},
        {"search", "--service", "http://127.0.0.1/path", "手机"},
        {"search", "--service", "http://user@127.0.0.1", "手机"},
        {"search", "--service", s, "--platform", "amazon", "手机"},
        {"search", "--service", s, "--platform", "jd,,pdd", "手机"},
        {"search", "--service", s, "--platform", "jd,jd", "手机"},
        {"search", "--service", s, "--platform", "", "手机"},
        {"search", "--service", s, "--format", "xml", "手机"},
        {"search", "--service", s, "--posters", "", "手机"},
        {"featured", "--service", s, "--platform", "jd", "--posters", ""},
        {"featured", "--service", s},
        {"featured", "--service", s, "--platform", "douyin"},
        {"featured", "--service", s, "--platform", "jd,pdd"},
        {"featured", "--service", s, "--platform", "jd", "--sid", "1234"},
        {"featured", "--service", s, "--platform", "jd", "--page-size", "5"},
        {"featured", "--service", s, "--platform", "jd", "手机"},
    };
    for (const auto& args : cases) {
        // The brackets make empty arguments and their borders visible in a failure message.
        std::string shown;
        for (const auto& a : args)
            shown += "[" + a + "]";
        const auto r = test_support::run(cli_path, args);
        EXPECT_EQ(r.exit_status, 2) << shown;
        // Usage errors go to stderr alone, so a pipe reading stdout receives nothing.
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("用法错误：", 0), 0u) << shown << " -> " << r.err;
        // Every case here with --posters gives an empty directory, so one message fits them all. A
        // new case with --posters and some other mistake would fail this check.
        if (std::find(args.begin(), args.end(), "--posters") != args.end()) {
            EXPECT_EQ(r.err.rfind("用法错误：--posters: 海报目录不能为空\n", 0), 0u) << r.err;
        }
    }
    // Checked once after all the cases: a single request from any of them would show that the
    // arguments were not fully checked before the network was used.
    EXPECT_TRUE(service.requests().empty());
}

// The whole help names every subcommand; a subcommand's help is its own, with the sections all of them share.
TEST(CliRun, HelpExplainsFormatsAndExitStatuses) {
    // These must appear in the full help and in each subcommand's help. The spaces after 0, 1 and
    // 2 are part of the match, so a digit inside some other number does not count.
    const std::vector<std::string> shared = {"table",  "json",     "csv", "RFC 4180", "“…”",
                                             "“None”", "退出状态", "0  ", "1  ",      "2  "};
    // The absent texts guard against help for options a subcommand would refuse: featured rejects
    // --sid and --page-size as usage errors, so its help must not offer them.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> parts;   // besides the shared sections
        std::vector<std::string> absent;  // of the other subcommands
    } cases[] = {
        {{"--help"},
         {"search：", "featured：", "convert：", "qr：", "--page-size", "--input", "--output", "--text",
          "--resolve", "--cacert"},
         {}},
        {{"-h"}, {"search：", "featured：", "convert：", "qr："}, {}},
        {{"search", "--help"},
         {"mihuotong-cli search [选项] 关键词", "--platform 列表", "--page-size N", "--pub-id ID",
          "--sid SID", "--service 地址"},
         {"featured：", "--input 文件", "--output 文件"}},
        {{"featured", "-h"},
         {"mihuotong-cli featured --platform 平台 [选项]", "--page N"},
         {"--page-size N", "--sid SID"}},
        {{"convert", "--help"},
         {"--input 文件", "--qr 目录", "--sid SID", "--text", "文案转链", "淘口令", "--resolve", "--cacert"},
         {"--page-size N", "--output 文件"}},
        {{"qr", "--help"},
         {"mihuotong-cli qr [选项] 文本", "--output 文件"},
         {"--service 地址", "--platform 平台"}},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run(cli_path, c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        // Loops over pointers to the two lists, so neither is copied and both go through the same
        // check.
        for (const std::vector<std::string>* parts : {&shared, &c.parts})
            for (const std::string& part : *parts)
                EXPECT_TRUE(has(r.out, part)) << part;
        for (const std::string& part : c.absent)
            EXPECT_FALSE(has(r.out, part)) << part;
    }
}

// What the help says of the sales tip holds: always text, "None" when the service gave none.
TEST(CliRun, SalesTipIsTextAndNoneWhenMissing) {
    // The bare fake is used because FakeService puts a numeric sales tip on each product. This
    // test needs three kinds: the number 320, no member at all, and null.
    test_support::FakeService fake;
    fake.on("/union/search",
            test_support::Answer{
                200, R"({"data":[{"goodsName":"a","goodsId":1,"sales_tip":320},)"
                     R"({"goodsName":"b","goodsId":2},{"goodsName":"c","goodsId":3,"sales_tip":null}]})"});
    // Each product gets the short link U, which makes the csv lines below easy to spell out in
    // full.
    fake.on("/union/convert", test_support::Answer{200, R"({"data":{"url":"U"}})"});
    const auto json = test_support::run(
        cli_path, {"search", "--platform", "jd", "--format", "json", "--service", fake.base_url(), "k"});
    EXPECT_EQ(json.exit_status, 0) << json.err;
    std::vector<std::string> tips;
    for (const auto& o : json_output::objects(json.out, {"sales_tip"}))
        tips.push_back(o[0]);
    EXPECT_EQ(tips, (std::vector<std::string>{"320", "None", "None"}));
    // Looks at the raw output because the quotes matter: the tip came in as a number and has to
    // leave as a string.
    EXPECT_TRUE(has(json.out, R"("sales_tip":"320")")) << json.out;
    const auto csv = test_support::run(
        cli_path, {"search", "--platform", "jd", "--format", "csv", "--service", fake.base_url(), "k"});
    // By column: name a, empty market price, empty price, tip 320, link U, empty thumbnail. Prices
    // the service did not send stay empty, whereas a missing tip is written as None.
    EXPECT_TRUE(has(csv.out, ",a,,,320,U,\r\n")) << csv.out;
    EXPECT_TRUE(has(csv.out, ",b,,,None,U,\r\n")) << csv.out;
}

// What a user reads on stderr for each way the service fails: the platform's label once, then the reason
// the client gave, with the key facts; stdout still holds a well-formed, empty result.
TEST(CliRun, EachFailureKindIsNamedOnStderr) {
    // Returns a shared_ptr so that the fake can go on serving after the lambda ends. Only search
    // is given an answer; the one case that gets as far as converting adds its own below.
    const auto fake_with = [](test_support::Answer a) {
        auto fake = std::make_shared<test_support::FakeService>();
        fake->on("/union/search", a);
        return fake;
    };
    struct Case {
        const char* name;
        // The void pointer holds fakes and raw peers alike and still destroys each with its own
        // type. It is null for the refused case, where nothing may be listening.
        std::shared_ptr<void> keep;  // whatever answers, alive for the run
        std::string url;
        std::string err;  // the whole of stderr, or its start when it ends with "（"
    };
    auto too_big = fake_with({413, R"({"code":40001,"msg":"请求体太大：超过 65536 字节的上限"})"});
    auto page = fake_with({502, "<html><head><title>502 Bad Gateway</title></head></html>", "text/html"});
    // The body breaks off after 22 bytes: 9 for {"data":[ and 13 for {"goodsId":1}. That is the 22
    // in the expected message.
    auto cut = fake_with({200, R"({"data":[{"goodsId":1})"});
    // Closes the connection with a reset instead of answering, so the failure comes from the
    // transport and not from any HTTP content.
    auto reset = std::make_shared<test_support::RawPeer>("", test_support::RawPeer::End::reset);
    auto unconverted =
        fake_with({200, R"({"data":[{"goodsName":"a","goodsId":1},{"goodsName":"b","goodsId":2}]})"});
    // The refusal comes with HTTP status 200, so the program has to find it in the body's code.
    // Search works here, yet with no product converted the platform counts as failed.
    unconverted->on("/union/convert",
                    test_support::Answer{200, R"({"code":40009,"msg":"额度已用完","data":null})"});
    const std::string closed = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    // Both platforms meet the same failure, so their labels are joined in front of a single reason
    // instead of the line being printed twice.
    const Case cases[] = {
        {"error status", too_big, too_big->base_url(),
         "京东、淘宝：推广服务拒绝了搜索请求：请求体太大：超过 65536 字节的上限（HTTP 413，代码 40001）\n"},
        {"html", page, page->base_url(),
         "京东、淘宝：推广服务的搜索应答是一个网页，不是 JSON（HTTP 502，网页标题“502 Bad Gateway”）\n"},
        {"cut off", cut, cut->base_url(),
         "京东、淘宝：推广服务的搜索应答不完整，在第 22 字节处中断（HTTP 200）\n"},
        {"reset", reset, reset->base_url(),
         "京东、淘宝：搜索请求失败：连接被服务器重置（Recv failure: Connection reset by peer）\n"},
        {"refused", nullptr, closed, "京东、淘宝：搜索请求失败：连接被拒绝：该地址上没有服务在运行（"},
        {"found, none converted", unconverted, unconverted->base_url(),
         "京东、淘宝：本页的 2 个商品转链全部失败，第一个的原因：推广服务拒绝了转链请求：额度已用完（代码 "
         "40009）\n"},
    };
    for (const Case& c : cases) {
        const auto r = test_support::run(
            cli_path, {"search", "--platform", "jd,taobao", "--format", "json", "--service", c.url, "手机"});
        EXPECT_EQ(r.exit_status, 1) << c.name;
        EXPECT_EQ(r.out, "[]\n") << c.name;
        // The bracket takes 3 bytes in UTF-8, hence the 3, and the size test keeps the subtraction
        // from wrapping round. For such a case only the start is fixed, so the newline count takes
        // over the check that there is a single line.
        if (c.err.size() >= 3 && c.err.compare(c.err.size() - 3, 3, "（") == 0) {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.name << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }
}

// As --help says, a keyword that starts with "-" goes after "--", and reaches the service unchanged.
TEST(CliRun, KeywordAfterDoubleDashReachesTheService) {
    // The second word looks like a real option and the third is the separator itself, so only the
    // first -- may be consumed and everything after it has to be taken literally.
    for (const std::string keyword : {"-手机", "--page", "--", "-"}) {
        // A new fake for each keyword, so that exactly one request is expected each time.
        FakeService service({});
        const auto r = test_support::run(
            cli_path, {"search", "--platform", "jd", "--service", service.url(), "--", keyword});
        EXPECT_EQ(r.exit_status, 0) << keyword << ": " << r.err;
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1u) << keyword;
        EXPECT_EQ(members(requests[0].body)["keyword"], "\"" + keyword + "\"");
    }
}

// An argument that starts with "-" and is no option is told to go after "--", whether it was meant as the
// keyword, an id or a text, instead of being reported as a missing argument.
TEST(CliRun, DashArgumentsAreToldToGoAfterTheSeparator) {
    FakeService service({});
    // The hint depends on what the subcommand takes: a keyword, an id or a text. Featured takes no
    // such argument, so its message stops before the advice. With "--款式" "手机壳" only the dashed
    // word is named, and an ordinary id before "-B2" does not change the outcome.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"search", "--service", service.url(), "-手机壳"},
         "“-手机壳”不是 search 的选项；以“-”开头的关键词请写在 -- 之后，例如：mihuotong-cli search [选项] -- "
         "-手机壳"},
        {{"search", "--service", service.url(), "--款式", "手机壳"},
         "“--款式”不是 search 的选项；以“-”开头的关键词请写在 -- 之后，例如：mihuotong-cli search [选项] -- "
         "--款式"},
        {{"convert", "--service", service.url(), "--platform", "taobao", "A1", "-B2"},
         "“-B2”不是 convert 的选项；以“-”开头的编号请写在 -- 之后，例如：mihuotong-cli convert [选项] -- "
         "-B2"},
        {{"qr", "-链接"},
         "“-链接”不是 qr 的选项；以“-”开头的文本请写在 -- 之后，例如：mihuotong-cli qr [选项] -- -链接"},
        {{"featured", "--service", service.url(), "--platform", "jd", "-x"}, "“-x”不是 featured 的选项"},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run(cli_path, c.args);
        EXPECT_EQ(r.exit_status, 2) << c.err;
        EXPECT_EQ(r.out, "");
        // The whole text is compared, so no second complaint about a missing argument may follow.
        EXPECT_EQ(r.err, "用法错误：" + c.err + "\n运行 mihuotong-cli --help 查看用法。\n");
    }
    EXPECT_TRUE(service.requests().empty());
}

// libcurl is loaded by the subcommands that talk to the service, and then checked: with a stand-in that is
// too old first on the library path, they fail with its reason once, before any request; qr never loads it.
TEST(CliRun, OnlyNetworkSubcommandsLoadLibcurl) {
    FakeService service({{"jd", {Script::Items, 1}}});
    // Passed through env so that the library path changes for the child alone and the test process
    // keeps its own.
    const std::string library_path = "LD_LIBRARY_PATH=" + std::string(MIHUOTONG_CURL_STAND_INS) + "/too_old";
    const std::string loaded = "libcurl stand-in loaded\n";
    const std::string refused = "无法访问推广服务：网络库 libcurl.so.4 的版本 7.50.0 太旧：本程序至少需要 " +
                                std::string(mihuotong::config::curl_min_version_text) + "\n";
    // Input for convert --text, given to the other commands as well. It holds two links, so an
    // error reported once per link would show up as a repeated line.
    const std::string message = "看看 https://item.jd.com/1.html 和 https://item.jd.com/2.html\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"search", "--platform", "jd", "--service", service.url(), "手机"},
             {"featured", "--platform", "jd", "--service", service.url()},
             {"convert", "--platform", "jd", "--service", service.url(), "1"},
             {"convert", "--text", "--service", service.url()}}) {
        // env reads the leading NAME=value argument as a variable and runs what follows, so the
        // assignment has to come before the program's path.
        std::vector<std::string> command = {library_path, cli_path};
        command.insert(command.end(), args.begin(), args.end());
        const auto r = test_support::run_with_input("/usr/bin/env", command, message);
        EXPECT_EQ(r.exit_status, 1) << args.front();
        EXPECT_EQ(r.out, "") << args.front();
        // Exact equality proves three things at once: the library was loaded, its version was
        // refused, and each was reported a single time.
        EXPECT_EQ(r.err, loaded + refused) << args.front();
    }
    EXPECT_TRUE(service.requests().empty());
    const auto qr = test_support::run("/usr/bin/env", {library_path, cli_path, "qr", "https://u.example/1"});
    EXPECT_EQ(qr.exit_status, 0);
    EXPECT_EQ(qr.err, "");
    EXPECT_FALSE(qr.out.empty());
}

// The service reads JSON strings, which hold only UTF-8: a keyword in another encoding is a usage error, not
// a request the service would refuse or mangle.
TEST(CliRun, KeywordThatIsNotUtf8IsAUsageError) {
    FakeService service({});
    // Four ways to break UTF-8: a lead byte 0xCA followed by a byte that is no continuation, a
    // three-byte sequence cut after 0xE6, an overlong form starting with 0xC0, and an encoded
    // surrogate, U+D800. The last two look well formed to a check that only counts continuation
    // bytes.
    for (const std::string keyword : {"\xCA\xD6\xBB\xFA", "手机\xE6", "a\xC0\xAF", "\xED\xA0\x80"}) {
        const auto r = test_support::run(cli_path, {"search", "--service", service.url(), keyword});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("用法错误：", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("搜索关键词不是有效的 UTF-8 文本"), std::string::npos) << r.err;
    }
    // One fake serves all four keywords, so this single check covers every run.
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
