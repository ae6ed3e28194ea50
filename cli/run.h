// What mihuotong-cli does once its command line is read: the client's calls and what they print. Apart from
// the program's own runs (program.h), with the calls and the streams passed in, so that tests can run a
// command in process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "getdata/getdata.h"
#include "mihuotong/config.h"
#include "posters.h"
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

// Where the posters of the printed rows go, and what makes them; no posters without a maker.
struct PosterOutput {
    std::string dir;
    PosterMaker* maker = nullptr;
};

// Runs `call` for each platform on a thread of its own, as the window does, and prints the rows in the order
// of `platforms`. Each failure goes to stderr after its platform's label; platforms that failed for the same
// reason share one line. Then, when asked, one poster per row with a purchase link, named by poster_file_name
// in `posters.dir`, several at a time; a row without a link gets its reason on stderr and no file.
// exit_failed when any platform or poster failed, also when rows came.
int print_rows(const std::vector<getdata::Platform>& platforms, const PlatformCall& call,
               const std::string& format, const Streams& io, const PosterOutput& posters = {});

// The goods ids of a list, one a line: white space around each (CR of a CRLF file included) is trimmed, blank
// lines and lines starting with "#" are skipped, and a UTF-8 byte order mark before the first line is
// dropped.
std::vector<std::string> read_ids(std::istream& in);

// A file read to its end, or why it could not be (a directory, a closed descriptor, an error of the disk):
// "无法读取 NAME：reason", with `name` saying what was read ("标准输入", a file named with its path). Reading
// stops once the file holds more than max_bytes, which `too_large` then says.
struct FileText {
    std::string text;
    std::string failure;  // empty when read
    bool too_large = false;
};
FileText read_file(std::FILE* file, const std::string& name, std::size_t max_bytes);

struct ConvertOutput {
    std::string format = "table";
    std::string qr_dir;  // when not empty: one PNG per link, named by png_name_for_id
};

// Where convert's ids come from, one at a time.
struct IdSource {
    std::function<std::optional<std::string>()> next;  // waits for the next id; nothing after the last
    std::function<bool()> ready;                       // whether next would answer at once
    std::function<std::string()> failure;  // once next gave nothing: why the ids ended, "" at their end
};
// The ids of a list, in order, always ready; `ids` must outlive the source and its copies, which share one
// place in the list.
IdSource ids_of(const std::vector<std::string>& ids);
// Converts the ids that `next` gives, handing each conversion to `done` as soon as it is made (as
// getdata::convert_each does).
using ConvertEach =
    std::function<getdata::ConvertResult(const std::function<std::optional<std::string>()>& next,
                                         const std::function<bool(getdata::Conversion&&)>& done)>;

// Prints one row per id, in order, each as soon as it is converted: the id as given, the link or null, and
// the reason when there is none (or when its QR picture could not be written); a table is aligned over blocks
// of rows, written when a block is full or the next id has not come yet. After the rows, why the ids ended
// early, if they did. exit_failed when any id failed, the ids could not all be read or the output failed.
int print_conversions(const IdSource& ids, const ConvertEach& convert, const ConvertOutput& how,
                      const Streams& io);
// The same for ids already converted: `result` holds the conversions in the order of `ids`.
int print_conversions(const std::vector<std::string>& ids, const getdata::ConvertResult& result,
                      const ConvertOutput& how, const Streams& io);

// The network calls of convert --text: a short link's redirects followed until an address that `wanted`
// accepts, no request running past the deadline (as getdata::follow_redirects does), from several threads at
// once; and the link conversions of the products found.
struct MessageCalls {
    std::function<getdata::Destination(const std::string& url,
                                       const std::function<bool(const std::string&)>& wanted,
                                       getdata::Deadline deadline)>
        follow;
    std::function<getdata::ConvertResult(const std::vector<getdata::Goods>&)> convert;
    // All the short links of a message together.
    std::chrono::milliseconds follow_time_limit{mihuotong::config::short_links_total_timeout_ms};
};

// The message on stdout with each product link that was converted replaced by its purchase link and every
// other byte as it came; short links are followed to the product link they lead to (each distinct one once,
// short_links_at_once at a time, all within follow_time_limit: those it cut short stay with that reason),
// each product is converted once however often it occurs. On stderr one line per link found (what it is, the
// platform and goods id, the new link or why there is none) and a count, or a note that there is none.
// exit_failed when any link found was not converted: its text stays as it was.
int print_converted_message(std::string_view message, const MessageCalls& calls, const Streams& io);

// The QR symbol of `text` written to `output` (PNG or SVG by its extension), or drawn on stdout with block
// characters when `output` is empty. exit_failed with a reason on stderr when the text has no symbol or the
// file cannot be written.
int print_qr(const std::string& text, const std::string& output, qr::TerminalColours colours,
             const Streams& io);

}  // namespace cli
