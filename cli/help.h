// mihuotong-cli's --help, made by CLI11 from the options themselves: Chinese headings, a usage line and a
// section per subcommand (after a subcommand, that subcommand's alone, with the sections they share), and
// columns aligned by display width, since a Chinese placeholder such as "地址" takes two terminal columns a
// character.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace cli {

class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter();

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option*> opts) const override;
    std::string make_expanded(const CLI::App* sub) const override;
    std::string make_option(const CLI::Option* opt, bool is_positional) const override;
    std::string make_option_name(const CLI::Option* opt, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option* opt) const override;

  private:
    std::string option_lines(const CLI::App* sub) const;
};

}  // namespace cli
