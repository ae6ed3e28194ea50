// What the programs say when CLI11 refuses their command line, in Chinese, from the kind of its error and the
// parsed state rather than from its English text; and the help, when that is what was asked for.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace commandline {

// "用法错误：WHY\n运行 PROGRAM --help 查看用法。": the reason and the way to the help text.
std::string usage_error(const std::string& program, const std::string& why);

// Help is given as soon as it is asked for, before the values beside it are checked (CLI11 checks them
// first).
void answer_help_first(CLI::App& app);

// The help asked for: that of `command` (the subcommand it followed), or the whole program's.
std::string help_text(const CLI::App& program, const CLI::App* command);

// How a validator's refusal reads, from the option's name and the check's reason.
using RefusalWords = std::function<std::string(const std::string& option, const std::string& reason)>;

// "--page: 页码必须是整数…", as CLI11 words it: for reasons that are sentences of their own.
std::string name_in_front(const std::string& option, const std::string& reason);

// Why CLI11 refused the arguments (`args`, without the program's name) while it read the options of
// `options` (the program, or its subcommand; none when it read no subcommand): a validator's reason worded by
// `words`, an option whose value is missing, else that the command line could not be read.
std::string parse_problem(const CLI::ParseError& e, const CLI::App* options,
                          const std::vector<std::string>& args, const RefusalWords& words = name_in_front);

// Arguments that no option or subcommand takes.
std::string unrecognised(const std::vector<std::string>& args);

}  // namespace commandline
