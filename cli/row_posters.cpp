#include "row_posters.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "run_common.h"

namespace cli {

namespace {

using getdata::Platform;

// Threads that make posters at once, the calling one included: each spends part of its time waiting for a
// thumbnail, so a few more than the cores keep them all busy; never more than the posters.
std::size_t poster_threads(std::size_t posters) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(posters, std::min<std::size_t>(2 * cores, 8));
}

struct PosterJob {
    std::size_t position;  // in the output, from 1
    Platform platform;
    const getdata::ProductRow* row;
    std::string path;
    std::optional<std::string> failure;
};

void make_posters(std::vector<PosterJob>& jobs, PosterMaker& maker) {
    std::atomic<std::size_t> next{0};
    on_threads(poster_threads(jobs.size()), [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            try {
                jobs[i].failure = maker.make(*jobs[i].row, jobs[i].path);
            } catch (...) {
                // Nothing may leave a thread; the poster counts as failed.
                jobs[i].failure = "内部错误";
            }
        }
    });
}

std::string row_named(std::size_t position, Platform p) {
    return "第 " + std::to_string(position) + " 行（" + label_of(p) + "）";
}

}  // namespace

bool write_posters(const std::vector<Platform>& platforms, const std::vector<getdata::CallResult>& results,
                   const PosterOutput& posters, const Streams& io) {
    std::vector<PosterJob> jobs;
    std::size_t position = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const getdata::ProductRow& row : results[i].rows) {
            ++position;
            const bool has_link = row.size() > getdata::col_purchase_link &&
                                  !getdata::field_text(row[getdata::col_purchase_link]).empty();
            if (!has_link) {
                print(io.err, row_named(position, platforms[i]) + "没有购买链接，不生成海报\n");
                continue;
            }
            const std::string name = poster_file_name(position, platforms[i]);
            jobs.push_back(
                {position, platforms[i], &row, (std::filesystem::path(posters.dir) / name).string(), {}});
        }
    }
    if (io.progress && !jobs.empty())
        print(io.err, "正在生成 " + std::to_string(jobs.size()) + " 张海报……\n");
    make_posters(jobs, *posters.maker);
    std::size_t failed = 0;
    for (const PosterJob& job : jobs) {
        if (job.failure) {
            ++failed;
            print(io.err, row_named(job.position, job.platform) + "的海报没有生成：" + *job.failure + "\n");
        }
    }
    if (io.progress)
        print(io.err, "海报已写入“" + posters.dir + "”：" + std::to_string(jobs.size() - failed) + " 张\n");
    return failed == 0;
}

}  // namespace cli
