#include "catalogue_fill.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "catalogue_fill_steps.h"

namespace mihuotong::service {

namespace {

using namespace fill;

// Another service holds the fill lock while it checks the file, briefly, or fills it, for as long as that
// takes: this one waits, and says so when the wait is long.
bool take_fill_lock(const CatalogueOptions& o, CatalogueLock& lock, std::string& error) {
    constexpr auto poll = std::chrono::milliseconds(50);
    for (int polls = 0;; ++polls) {
        switch (lock.try_fill(error)) {
            case CatalogueLock::Result::taken:
                return true;
            case CatalogueLock::Result::failed:
                return false;
            case CatalogueLock::Result::busy:
                break;
        }
        if (stopping(o)) {
            error = "等待另一个 mihuotong-service 填充 " + o.path + " 时被停止";
            return false;
        }
        if (polls == 20 && o.notice) {
            o.notice("正在等待另一个 mihuotong-service 填充 " + o.path);
        }
        std::this_thread::sleep_for(poll);
    }
}

// The state of the file at o.path, unless it is one to leave alone: a file that is no catalogue, or one that
// cannot be read.
bool usable_state(const CatalogueOptions& o, FileState& state, std::string& error) {
    std::string why;
    state = file_state(o.path, o, why);
    if (state == FileState::foreign) {
        error = o.path + " 已经存在，但不是 mihuotong-service 的商品库；保持原样，不会覆盖";
        return false;
    }
    if (state == FileState::unreadable) {
        error = "无法读取商品库 " + o.path + "：" + why +
                "；保持原样，不会覆盖。请修复或移走它，或用 --db 指定另一个位置";
        return false;
    }
    return true;
}

// The service records clicks in the catalogue and keeps its lock file and fills beside it. A place it may not
// write to is reported as such, before SQLite's refusal to open a catalogue there could pass for a file that
// is none. A directory still to be made is judged by the nearest one that exists.
bool writable_place(const std::string& path, std::string& error) {
    std::error_code ec;
    std::vector<std::string> places = {path, directory_of(path)};
    if (!std::filesystem::exists(path, ec)) {
        std::filesystem::path missing = path;
        while (missing.has_parent_path() && !std::filesystem::exists(missing, ec)) {
            missing = missing.parent_path();
        }
        places = {std::filesystem::exists(missing, ec) ? missing.string() : std::string(".")};
    }
    for (const std::string& p : places) {
        if (::access(p.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
            error = "商品库 " + path + " 在只读的位置：" + p + " 不可写入（" + std::strerror(errno) +
                    "）。服务要在商品库中记录点击、在它旁边放锁文件，请用 --db 指定可写的位置";
            return false;
        }
    }
    return true;
}

bool make_current_locked(const CatalogueOptions& o, CatalogueLock& lock, FillReport& report,
                         std::string& error) {
    remove_fill_leftovers(o.path);
    FileState state;
    if (!usable_state(o, state, error)) {
        return false;
    }
    if (state != FileState::current) {
        switch (lock.use(true, error)) {
            case CatalogueLock::Result::taken:
                break;
            case CatalogueLock::Result::busy:
                error = "另一个 mihuotong-service 正在用 " + o.path + " 应答，而种子 " +
                        std::to_string(o.seed) + "、每个平台 " + std::to_string(o.products_per_platform) +
                        " 件商品需要重新填充它；请先停止那个服务，或给本服务另一个 --db";
                return false;
            case CatalogueLock::Result::failed:
                return false;
        }
        if (o.notice) {
            o.notice("正在填充商品库 " + o.path + "（每个平台 " + std::to_string(o.products_per_platform) +
                     " 件商品）");
        }
        if (!fill_into_place(o, state == FileState::stale, report, error)) {
            error = error == interrupted ? "填充被中断；" + o.path + " 保持原样"
                                         : "无法填充商品库 " + o.path + "：" + error;
            return false;
        }
        report.filled = true;
    }
    // Nobody else holds the use lock exclusively without the fill lock, so this can only fail outright.
    return lock.use(false, error) == CatalogueLock::Result::taken;
}

}  // namespace

bool make_current(const CatalogueOptions& options, CatalogueLock& lock, FillReport& report,
                  std::string& error) {
    report = {};
    // Nothing is made beside a file that is not ours, not even the lock file.
    FileState state;
    if (!writable_place(options.path, error) || !usable_state(options, state, error)) {
        return false;
    }
    std::error_code ec;
    const auto parent = std::filesystem::path(options.path).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
    }
    if (!lock.open(options.path, error) || !take_fill_lock(options, lock, error)) {
        return false;
    }
    const bool ok = make_current_locked(options, lock, report, error);
    lock.release_fill();
    return ok;
}

}  // namespace mihuotong::service
