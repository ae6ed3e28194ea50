// search and featured's rows: each platform asked on a thread of its own, the rows printed in the order the
// platforms were named, the failures on stderr.
#include <map>
#include <system_error>
#include <thread>

#include "format.h"
#include "mihuotong/config.h"
#include "row_posters.h"
#include "run_common.h"

namespace cli {

namespace {

using getdata::Platform;

void report_progress(Platform p, const getdata::CallResult& r, std::FILE* err) {
    // One fputs per line: stdio locks the stream for the call, so lines from several threads never mix.
    print(err, label_of(p) + (r.failure ? "：失败" : "：完成") + "，" + std::to_string(r.rows.size()) +
                   " 个商品\n");
}

// One thread per platform; each writes only its own slot of the results.
std::vector<getdata::CallResult> run_platforms(const std::vector<Platform>& platforms,
                                               const PlatformCall& call, const Streams& io) {
    std::vector<getdata::CallResult> results(platforms.size());
    auto work = [&](std::size_t i) {
        results[i] = call(platforms[i]);
        if (io.progress)
            report_progress(platforms[i], results[i], io.err);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: this platform runs here instead of being lost
        }
    }
    for (auto& t : threads)
        t.join();
    return results;
}

// "京东、拼多多：reason" lines, one per distinct reason, in the order the platforms were named: an
// unreachable service fails every platform alike, and says so once.
std::string failure_lines(const std::vector<Platform>& platforms,
                          const std::vector<getdata::CallResult>& results) {
    std::vector<std::string> reasons;
    std::map<std::string, std::string> labels;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].failure)
            continue;
        const std::string& why = results[i].failure->text;
        std::string& named = labels[why];
        if (named.empty())
            reasons.push_back(why);
        named += (named.empty() ? "" : "、") + label_of(platforms[i]);
    }
    std::string out;
    for (const std::string& why : reasons)
        out += labels[why] + "：" + why + "\n";
    return out;
}

}  // namespace

int print_rows(const std::vector<Platform>& platforms, const PlatformCall& call, const std::string& format,
               const Streams& io, const PosterOutput& posters) {
    if (io.progress) {
        std::string names;
        for (Platform p : platforms)
            names += (names.empty() ? "" : "、") + label_of(p);
        print(io.err, "正在查询 " + names + " ……\n");
    }
    const std::vector<getdata::CallResult> results = run_platforms(platforms, call, io);
    getdata::ProductList rows;
    bool failed = false;
    for (const getdata::CallResult& r : results) {
        rows.insert(rows.end(), r.rows.begin(), r.rows.end());
        failed = failed || r.failure.has_value();
    }
    print(io.err, failure_lines(platforms, results));
    if (!write_out(format_as(format, product_columns(mihuotong::config::cli_table_max_cell_width), rows), io))
        return exit_failed;
    if (rows.empty() && !failed)
        print(io.err, "没有找到商品：每个平台都已应答，但都没有符合的商品\n");
    else if (io.progress)
        print(io.err, "共 " + std::to_string(rows.size()) + " 个商品\n");
    if (posters.maker != nullptr && !write_posters(platforms, results, posters, io))
        failed = true;
    return failed ? exit_failed : exit_ok;
}

}  // namespace cli
