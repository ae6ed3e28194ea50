// The shared help and refusals on a small program: the help's exact layout, and what each kind of CLI11's
// refusal is said as.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commandline/checks.h"
#include "commandline/errors.h"
#include "commandline/help.h"

namespace {

// A program without subcommands: one option with a Chinese placeholder, one whose value is checked.
struct Program {
    CLI::App app{"试用的程序。", "prog"};
    std::string to;
    int count = 0;

    Program() {
        app.formatter(std::make_shared<commandline::HelpFormatter>(16, ","));
        app.option_defaults()->group("选项");
        app.set_help_flag("-h,--help", "显示本说明。");
        app.footer("退出状态：0");
        app.add_option("--to", to, "服务地址；\n默认没有。")->option_text("地址");
        const auto digits = [](const std::string& text) {
            const bool ok = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            return ok ? commandline::Checked<std::string>::ok(text)
                      : commandline::Checked<std::string>::fail("须为整数，而不是“" + text + "”");
        };
        app.add_option("--count", count, "个数。")
            ->option_text("N")
            ->check(commandline::validator(digits, "整数"));
    }

    // What the refusal of `args` is said as, or "" when they are read.
    std::string problem(std::vector<std::string> args, const commandline::RefusalWords& words) {
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
        try {
            app.parse(reversed);
        } catch (const CLI::ParseError& e) {
            return commandline::parse_problem(e, &app, args, words);
        }
        return {};
    }
};

// Descriptions start at the same terminal column whatever the placeholder's script: "地址" takes four columns
// in six bytes.
TEST(HelpFormatter, ProgramWithoutSubcommandsKeepsCliElevensOrderWithChineseHeadings) {
    Program p;
    EXPECT_EQ(commandline::help_text(p.app, nullptr),
              "试用的程序。\n"
              "用法：prog [选项]\n"
              "\n"
              "选项：\n"
              "  -h,--help     显示本说明。\n"
              "  --to 地址     服务地址；\n"
              "                默认没有。\n"
              "  --count N     个数。\n"
              "\n"
              "退出状态：0\n");
}

TEST(ParseProblem, EachKindOfRefusalIsSaidInChinese) {
    const auto sentence = [](const std::string& option, const std::string& reason) {
        return "选项 " + option + " " + reason;
    };
    const struct {
        std::vector<std::string> args;
        std::string as_given;  // in CLI11's own form of a refusal: the option's name in front
        std::string as_sentence;
    } cases[] = {
        {{"--count", "x"}, "--count: 须为整数，而不是“x”", "选项 --count 须为整数，而不是“x”"},
        {{"--count", ""}, "--count: 须为整数，而不是“”", "选项 --count 须为整数，而不是“”"},
        {{"--to"}, "选项 --to 缺少取值", "选项 --to 缺少取值"},
        {{"--count="}, "选项 --count 缺少取值", "选项 --count 缺少取值"},
        {{"--count", "1"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(Program().problem(c.args, commandline::name_in_front), c.as_given);
        EXPECT_EQ(Program().problem(c.args, sentence), c.as_sentence);
    }
}

TEST(UsageWords, NameTheArgumentsAndTheWayToTheHelp) {
    EXPECT_EQ(commandline::unrecognised({"a", "--b"}), "无法识别的参数：a --b");
    EXPECT_EQ(commandline::usage_error("prog", "无法解析命令行"),
              "用法错误：无法解析命令行\n运行 prog --help 查看用法。");
}

}  // namespace
