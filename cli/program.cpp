/*
 * Connects the subcommands to the process around them: standard streams, exit status for a bad
 * command line, libcurl start-up and picture directories. Failure reasons travel as strings, empty
 * meaning success; network_ready prints its reason itself, while make_output_dir hands it back
 * unprinted.
 */
#include "program.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commandline/errors.h"
#include "getdata/http.h"
#include "run_common.h"

namespace cli {

void print_err(const std::string& text) {
    print(stderr, text);
}

cli::Streams standard_streams() {
    // The flag follows stderr, not stdout, so piping the results elsewhere does not change it.
    return {stdout, stderr, ::isatty(STDERR_FILENO) == 1};
}

int usage_error(const std::string& why) {
    print_err(commandline::usage_error("mihuotong-cli", why) + "\n");
    return exit_usage;
}

bool network_ready() {
    const std::string why = getdata::http::global_init();
    if (!why.empty())
        print_err("无法访问推广服务：" + why + "\n");
    return why.empty();
}

std::string make_output_dir(const std::string& dir, const char* what) {
    std::error_code error;
    // A symbolic link to nothing "exists" for mkdir, which would say so and no more.
    const auto link = std::filesystem::symlink_status(dir, error);
    if (std::filesystem::is_symlink(link) && !std::filesystem::exists(dir, error)) {
        return std::string("无法创建") + what + "目录“" + dir + "”：它是一个符号链接，指向的“" +
               std::filesystem::read_symlink(dir, error).string() + "”不存在";
    }
    // Missing parents are made too, and a directory already there is no error. The call overwrites
    // whatever the checks above left in `error`.
    std::filesystem::create_directories(dir, error);
    return error ? std::string("无法创建") + what + "目录“" + dir + "”：" + cli::system_reason(error.value())
                 : std::string();
}

}  // namespace cli
