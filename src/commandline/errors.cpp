/*
 * Turns CLI11's parse exceptions into Chinese messages and produces the help text. parse_problem
 * picks the wording by exception type and hands validator refusals to refusal(), which splits
 * CLI11's text back into option and reason; usage_error can then wrap the result with the pointer
 * to --help.
 */
#include "errors.h"

namespace commandline {

std::string usage_error(const std::string& program, const std::string& why) {
    return "用法错误：" + why + "\n运行 " + program + " --help 查看用法。";
}

void answer_help_first(CLI::App& app) {
    // The app must still have its help flag, since the pointer is used unchecked. Throwing from
    // the callback abandons the parse at that point.
    app.get_help_ptr()->trigger_on_parse()->each([](const std::string&) { throw CLI::CallForHelp(); });
}

std::string help_text(const CLI::App& program, const CLI::App* command) {
    return program.get_formatter()->make_help(command ? command : &program, program.get_name(),
                                              CLI::AppFormatMode::Normal);
}

std::string name_in_front(const std::string& option, const std::string& reason) {
    return option + ": " + reason;
}

namespace {

// CLI11 puts the refused option's name and ": " in front of the validator's reason.
std::string refusal(const CLI::ValidationError& e, const CLI::App* options, const RefusalWords& words) {
    std::string what = e.what();
    // "--page: REASON" is split into "--page" and "REASON" for `words`. With no options, or no
    // matching name, CLI11's text is returned unchanged.
    for (const CLI::Option* opt : options ? options->get_options() : std::vector<const CLI::Option*>()) {
        const std::string front = opt->get_name() + ": ";
        if (what.compare(0, front.size(), front) == 0)
            return words(opt->get_name(), what.substr(front.size()));
    }
    return what;
}

}  // namespace

std::string parse_problem(const CLI::ParseError& e, const CLI::App* options,
                          const std::vector<std::string>& args, const RefusalWords& words) {
    if (const auto* refused = dynamic_cast<const CLI::ValidationError*>(&e))
        return refusal(*refused, options, words);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && options && !args.empty()) {
        // An option whose value is missing takes any argument after it, so it can only be the last one.
        const std::string name = args.back().substr(0, args.back().find('='));
        if (const CLI::Option* opt = options->get_option_no_throw(name))
            return "选项 " + opt->get_name() + " 缺少取值";
    }
    return "无法解析命令行";
}

std::string unrecognised(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args)
        out += (out.empty() ? "" : " ") + a;
    return "无法识别的参数：" + out;
}

}  // namespace commandline
