#include "catalogue_fill_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mihuotong::service::fill {

std::string directory_of(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

namespace {

bool sync_file(const std::string& path, int flags, std::string& error) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok) {
        error = "无法把 " + path + " 写入磁盘（" + std::strerror(errno) + "）";
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

void remove_with_companions(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ec);
    }
}

// The new file is complete and on disk before it takes the catalogue's name, and the name is on disk before
// the file is used: after a crash the name holds the old catalogue or the new one.
bool move_into_place(const std::string& temp, const std::string& path, std::string& error) {
    if (!sync_file(temp, O_RDONLY, error)) {
        return false;
    }
    // A log left beside the replaced catalogue would be read as the new one's. Its clicks were taken in
    // when they were carried over.
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ec);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "无法把新商品库改名为 " + path + "（" + std::strerror(errno) + "）";
        return false;
    }
    // The catalogue is in place either way; a directory that cannot be synced costs only durability.
    std::string ignored;
    sync_file(directory_of(path), O_RDONLY | O_DIRECTORY, ignored);
    return true;
}

// PATH.fill-XXXXXX as mkstemp names it, or one of SQLite's files beside such a file.
bool is_fill_leftover(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string rest = name.substr(prefix.size());
    for (const std::string suffix : {"-journal", "-wal", "-shm"}) {
        if (rest.size() > suffix.size() &&
            rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
            rest.resize(rest.size() - suffix.size());
            break;
        }
    }
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

}  // namespace

bool fill_into_place(const CatalogueOptions& o, bool replacing, FillReport& report, std::string& error) {
    std::string temp = o.path + ".fill-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "无法在 " + o.path + " 旁边创建临时文件（" + std::strerror(errno) + "）";
        return false;
    }
    ::close(fd);
    if (!fill_file(temp, o, replacing ? o.path : std::string(), report, error) ||
        !move_into_place(temp, o.path, error)) {
        remove_with_companions(temp);
        return false;
    }
    return true;
}

void remove_fill_leftovers(const std::string& path) {
    const std::string prefix = std::filesystem::path(path).filename().string() + ".fill-";
    std::error_code ec;
    std::filesystem::directory_iterator it(directory_of(path), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (is_fill_leftover(it->path().filename().string(), prefix) && it->is_regular_file(ignored)) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace mihuotong::service::fill
