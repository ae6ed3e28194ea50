// What mihuotong-cli does once its command line is read: the client's calls and what they print. Apart from
// main.cpp, with the calls and the streams passed in, so that tests can run a command in process.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "getdata/getdata.h"
#include "qr_output.h"

namespace cli {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

struct Streams {
    std::FILE* out;
    std::FILE* err;
    bool progress;  // stderr is a terminal: people watch it, so progress lines go there
};

// One platform's search or featured list.
using PlatformCall = std::function<getdata::CallResult(getdata::Platform)>;

// Runs `call` for each platform on a thread of its own, as the window does, and prints the rows in the order
// of `platforms`. Each failure goes to stderr after its platform's label; platforms that failed for the same
// reason share one line. exit_failed when any failed, also when rows came.
int print_rows(const std::vector<getdata::Platform>& platforms, const PlatformCall& call,
               const std::string& format, const Streams& io);

// The goods ids of a list, one a line: white space around each (CR of a CRLF file included) is trimmed, blank
// lines and lines starting with "#" are skipped, and a UTF-8 byte order mark before the first line is
// dropped.
std::vector<std::string> read_ids(std::istream& in);

struct ConvertOutput {
    std::string format = "table";
    std::string qr_dir;  // when not empty: one PNG per link, named by png_name_for_id
};

// Prints one row per id, in order: the id as given, the link or null, and the reason when there is none (or
// when its QR picture could not be written). exit_failed when any id failed.
int print_conversions(const std::vector<std::string>& ids, const getdata::ConvertResult& result,
                      const ConvertOutput& how, const Streams& io);

// Everything left in `in`, or nothing when it holds more than max_bytes (reading stops there).
std::optional<std::string> read_all(std::istream& in, std::size_t max_bytes);

// The network calls of convert --text: a short link's redirects followed until an address that `wanted`
// accepts, and the link conversions of the products found.
struct MessageCalls {
    std::function<getdata::Destination(const std::string& url,
                                       const std::function<bool(const std::string&)>& wanted)>
        follow;
    std::function<getdata::ConvertResult(const std::vector<getdata::Goods>&)> convert;
};

// The message on stdout with each product link that was converted replaced by its purchase link and every
// other byte as it came; short links are followed to the product link they lead to, each product is
// converted once however often it occurs. On stderr one line per link found (what it is, the platform and
// goods id, the new link or why there is none) and a count, or a note that there is none. exit_failed when
// any link found was not converted: its text stays as it was.
int print_converted_message(std::string_view message, const MessageCalls& calls, const Streams& io);

// The QR symbol of `text` written to `output` (PNG or SVG by its extension), or drawn on stdout with block
// characters when `output` is empty. exit_failed with a reason on stderr when the text has no symbol or the
// file cannot be written.
int print_qr(const std::string& text, const std::string& output, qr::TerminalColours colours,
             const Streams& io);

}  // namespace cli
