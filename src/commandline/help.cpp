#include "help.h"

#include "columns.h"

namespace commandline {

namespace {

bool is_help(const CLI::App* app, const CLI::Option* opt) {
    return opt == app->get_help_ptr() || opt == app->get_help_all_ptr();
}

// An argument in a usage line: "编号..." when it takes several, in brackets when it may be left out.
std::string positional_usage(const CLI::Option* opt) {
    std::string shown = opt->get_name();
    if (opt->get_expected_max() > 1)
        shown += "...";
    return opt->get_required() ? shown : "[" + shown + "]";
}

// What a subcommand takes after its name: the options it needs, "[选项]" for the others, its arguments.
std::string usage_tail(const CLI::App* sub) {
    std::string required, arguments;
    bool optional = false;
    for (const CLI::Option* opt : sub->get_options()) {
        if (is_help(sub, opt))
            continue;
        if (opt->get_positional())
            arguments += " " + positional_usage(opt);
        else if (opt->get_required())
            required += " " + opt->get_name() + " " + opt->get_option_text();
        else
            optional = true;
    }
    return required + (optional ? " [选项]" : "") + arguments;
}

}  // namespace

HelpFormatter::HelpFormatter(std::size_t name_column, std::string names_separator)
    : names_separator_(std::move(names_separator)) {
    column_width(name_column);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    if (const CLI::App* parent = app->get_parent()) {
        // One subcommand: what it does, its usage, its arguments and options, then what all subcommands share
        // (the output formats, where output goes, exit statuses, examples).
        return app->get_description() + "\n\n" + make_usage(app, name) + "\n" + app->get_name() +
               " 的参数和选项：\n" + option_lines(app) + make_option(app->get_help_ptr(), false) + "\n" +
               make_footer(parent);
    }
    const std::vector<const CLI::App*> subs = app->get_subcommands({});
    if (subs.empty())  // CLI11's own parts, in its order: description, usage, options, footer
        return CLI::Formatter::make_help(app, name, mode);
    std::string out = app->get_description() + "\n\n" + make_usage(app, name) + "\n子命令：\n";
    for (const CLI::App* sub : subs)
        out += make_expanded(sub);
    out += make_groups(app, mode);
    return out + "\n" + make_footer(app);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    if (app->get_parent())
        return "用法：\n  " + name + " " + app->get_name() + usage_tail(app) + "\n  " + name + " " +
               app->get_name() + " --help\n";
    const std::vector<const CLI::App*> subs = app->get_subcommands({});
    if (subs.empty())
        return "用法：" + name + usage_tail(app) + "\n";
    std::string out = "用法：\n";
    for (const CLI::App* sub : subs)
        out += "  " + name + " " + sub->get_name() + usage_tail(sub) + "\n";
    return out + "  " + name + " --help\n";
}

std::string HelpFormatter::make_group(std::string group, bool is_positional,
                                      std::vector<const CLI::Option*> opts) const {
    std::string out = "\n" + group + "：\n";
    for (const CLI::Option* opt : opts)
        out += make_option(opt, is_positional);
    return out;
}

// A subcommand's arguments, then its options but the help flag.
std::string HelpFormatter::option_lines(const CLI::App* sub) const {
    std::string out;
    for (const CLI::Option* opt : sub->get_options([](const CLI::Option* o) { return o->get_positional(); }))
        out += make_option(opt, true);
    for (const CLI::Option* opt :
         sub->get_options([sub](const CLI::Option* o) { return o->nonpositional() && !is_help(sub, o); }))
        out += make_option(opt, false);
    return out;
}

// One section per subcommand: its name and what it does, then its arguments and options.
std::string HelpFormatter::make_expanded(const CLI::App* sub) const {
    return "\n" + sub->get_name() + "：" + sub->get_description() + "\n" + option_lines(sub);
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
    const std::string label = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    const int width = display_width(label);
    const std::size_t name_column = get_column_width();
    const std::string indent(name_column, ' ');
    std::string out = label;
    if (width < static_cast<int>(name_column))
        out.append(name_column - static_cast<std::size_t>(width), ' ');
    else
        out += "\n" + indent;
    for (char c : make_option_desc(opt)) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out + "\n";
}

std::string HelpFormatter::make_option_name(const CLI::Option* opt, bool is_positional) const {
    if (is_positional)
        return opt->get_name();
    std::string names;
    for (const std::string& s : opt->get_snames())
        names += (names.empty() ? "" : names_separator_) + "-" + s;
    for (const std::string& l : opt->get_lnames())
        names += (names.empty() ? "" : names_separator_) + "--" + l;
    return names;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
    return opt->get_option_text().empty() ? std::string() : " " + opt->get_option_text();
}

}  // namespace commandline
