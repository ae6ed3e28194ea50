// What mihuotong-cli says when its command line is refused: the words for CLI11's refusals that need to know
// the subcommands, and what CLI11 lets through but the program refuses.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "commands.h"

namespace cli {

// The subcommand that was read, or none.
const Command* parsed_command(const std::vector<Command>& commands);

// Why CLI11 refused the command line: the parsed state, not CLI11's English text, tells which option or
// argument is concerned.
std::string parse_problem(const CLI::ParseError& e, const std::vector<Command>& commands,
                          const std::vector<std::string>& args);

// What CLI11 lets through but this program refuses: no subcommand, an option given twice, arguments that no
// option or subcommand takes. Empty when there is nothing to refuse.
std::string leftover_problem(const CLI::App& app, const std::vector<Command>& commands);

}  // namespace cli
