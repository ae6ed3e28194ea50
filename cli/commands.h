// mihuotong-cli's subcommands as CLI11 reads them: each one's arguments and options, and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace cli {

// One subcommand: its arguments and options, read by CLI11, and what runs once they are read.
struct Command {
    CLI::App* app;
    std::function<int()> run;
};

Command add_search(CLI::App& app);
Command add_featured(CLI::App& app);
Command add_convert(CLI::App& app);
Command add_qr(CLI::App& app);

}  // namespace cli
