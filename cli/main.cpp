// mihuotong-cli: the affiliate service client on the command line, for scripts and for looking at what the
// service answers without the window.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commandline/errors.h"
#include "commandline/help.h"
#include "commands.h"
#include "help_text.h"
#include "program.h"
#include "usage.h"

namespace {

int main_checked(int argc, char** argv) {
    CLI::App app(
        "觅货通命令行：向联盟服务查询淘宝、京东、拼多多、唯品会、抖音的商品，输出带推广购买链接的商品行。",
        "mihuotong-cli");
    app.formatter(std::make_shared<commandline::HelpFormatter>(22));
    app.option_defaults()->group("选项");
    // Given twice, an option is refused by leftover_problem, in Chinese, rather than by CLI11.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "显示本说明。");
    app.footer(cli::help_footer());
    app.allow_extras();
    const std::vector<cli::Command> commands = {cli::add_search(app), cli::add_featured(app),
                                                cli::add_convert(app), cli::add_qr(app)};
    commandline::answer_help_first(app);
    for (const cli::Command& c : commands) {
        c.app->allow_extras();
        commandline::answer_help_first(*c.app);
    }

    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // After a subcommand, that subcommand's help; else the whole program's.
        const cli::Command* command = cli::parsed_command(commands);
        std::fputs(commandline::help_text(app, command ? command->app : nullptr).c_str(), stdout);
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        return cli::usage_error(cli::parse_problem(e, commands, args));
    }
    if (const std::string why = cli::leftover_problem(app, commands); !why.empty())
        return cli::usage_error(why);
    return cli::parsed_command(commands)->run();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return main_checked(argc, argv);
    } catch (const std::exception& e) {
        cli::print_err(std::string("内部错误：") + e.what() + "\n");
        return cli::exit_failed;
    }
}
