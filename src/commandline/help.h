// The programs' --help, made by CLI11 from the options themselves: Chinese headings, a usage line and, for a
// program with subcommands, a section per subcommand (after a subcommand, that subcommand's alone, with the
// sections they share); columns aligned by display width, since a Chinese placeholder such as "地址" takes
// two terminal columns a character. A program without subcommands keeps CLI11's own order of the parts.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace commandline {

class HelpFormatter : public CLI::Formatter {
  public:
    // Descriptions start at `name_column`; an option's names are listed with `names_separator` between them.
    explicit HelpFormatter(std::size_t name_column, std::string names_separator = ", ");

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

    std::string names_separator_;
};

}  // namespace commandline
