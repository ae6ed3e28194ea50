// mihuotong-cli's runs once the command line is read: what each subcommand asks for, and what they share
// with the world outside (the standard streams, libcurl, directories for their pictures).
#pragma once

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "getdata/getdata.h"
#include "options.h"
#include "run.h"

namespace cli {

enum class Operation { Search, Featured };

// What one run asks of the service; the command line fills it, starting from these defaults.
struct Request {
    Operation operation = Operation::Search;
    std::vector<getdata::Platform> platforms{std::begin(cli::default_platforms),
                                             std::end(cli::default_platforms)};
    long long page = 1;
    long long page_size = 20;
    std::string format = "table";
    getdata::Settings settings = getdata::build_settings();
    std::string keyword;
    std::string posters_dir;  // when not empty: one poster per row with a link
};

struct ConvertRequest {
    std::optional<getdata::Platform> platform;
    std::vector<std::string> ids;
    std::string input;  // a file of ids, or of the message with --text; "-" for stdin
    bool text = false;  // the input is a message whose links are replaced
    cli::ConvertOutput output;
    getdata::Settings settings = getdata::build_settings();
};

void print_err(const std::string& text);

Streams standard_streams();

// A usage error: the reason and the way to the help text, exit status 2.
int usage_error(const std::string& why);

// libcurl is loaded here, by the subcommands that talk to the service, and by no other: qr runs without it.
// False, with the reason on stderr, when it cannot be used.
bool network_ready();

// The directory for pictures of the run, made when missing: empty when it is there, else why not.
std::string make_output_dir(const std::string& dir, const char* what);

// search and featured (cli/search_run.cpp).
int run_rows(const Request& req);

// convert (cli/convert_run.cpp): by ids, or with --text a message; `conflict` is why the command line does
// not fit a message, or "".
int run_convert(const ConvertRequest& req);
int run_convert_text(const ConvertRequest& req, const std::string& conflict);

// qr (cli/qr_run.cpp).
int run_qr(const std::string& text, const std::string& output);

}  // namespace cli
