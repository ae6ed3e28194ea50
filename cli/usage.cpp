#include "usage.h"

#include <algorithm>

#include "commandline/errors.h"

namespace cli {

const Command* parsed_command(const std::vector<Command>& commands) {
    for (const Command& c : commands)
        if (c.app->parsed())
            return &c;
    return nullptr;
}

namespace {

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const auto& s : items)
        out += (out.empty() ? "" : separator) + s;
    return out;
}

std::string command_names(const std::vector<Command>& commands) {
    std::vector<std::string> names;
    for (const Command& c : commands)
        names.push_back(c.app->get_name());
    return join(names, " 或 ");
}

// An argument that starts with "-" and is no option of the subcommand, which CLI11 keeps among its extras: a
// keyword, an id or a text that starts with "-" belongs after "--", and a mistyped option is told the same
// way. Empty when there is none.
std::string dash_problem(const Command& command) {
    const std::string name = command.app->get_name();
    std::string positional;
    for (const CLI::Option* opt : command.app->get_options())
        if (opt->get_positional())
            positional = opt->get_name();
    for (const std::string& arg : command.app->remaining()) {
        if (arg.size() < 2 || arg.front() != '-' || arg == "--")
            continue;
        if (positional.empty())
            return "“" + arg + "”不是 " + name + " 的选项";
        return "“" + arg + "”不是 " + name + " 的选项；以“-”开头的" + positional +
               "请写在 -- 之后，例如：mihuotong-cli " + name + " [选项] -- " + arg;
    }
    return {};
}

}  // namespace

std::string parse_problem(const CLI::ParseError& e, const std::vector<Command>& commands,
                          const std::vector<std::string>& args) {
    const Command* command = parsed_command(commands);
    if (dynamic_cast<const CLI::RequiredError*>(&e) && command) {
        // A keyword such as "-手机壳" went to the extras, and the keyword is then missing.
        if (std::string why = dash_problem(*command); !why.empty())
            return why;
        for (const CLI::Option* opt : command->app->get_options()) {
            if (opt->get_required() && opt->count() == 0)
                return command->app->get_name() + " 缺少" + (opt->get_positional() ? "参数 " : "选项 ") +
                       opt->get_name();
        }
    }
    return commandline::parse_problem(e, command ? command->app : nullptr, args);
}

std::string leftover_problem(const CLI::App& app, const std::vector<Command>& commands) {
    std::vector<std::string> extra = app.remaining(true);
    // CLI11 keeps the "--" that ends the options among the extras (the arguments after it went to the
    // positionals), so it is no argument of its own.
    if (const auto separator = std::find(extra.begin(), extra.end(), "--"); separator != extra.end())
        extra.erase(separator);
    const Command* command = parsed_command(commands);
    if (!command) {
        return extra.empty() ? "需要子命令 " + command_names(commands)
                             : "未知子命令“" + extra.front() + "”，可用 " + command_names(commands);
    }
    for (const CLI::Option* opt : command->app->get_options()) {
        if (opt->count() > 1 && opt->get_expected_max() <= 1)
            return "选项 " + opt->get_name() + " 只能给一次";
    }
    if (std::string why = dash_problem(*command); !why.empty())
        return why;
    return extra.empty() ? std::string() : commandline::unrecognised(extra);
}

}  // namespace cli
