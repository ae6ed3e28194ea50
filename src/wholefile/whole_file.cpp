#include "whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace wholefile {

std::string system_reason(int e) {
    switch (e) {
        case ENOENT:
            return "文件或目录不存在";
        case ENOTDIR:
            return "路径中有一段不是目录";
        case EISDIR:
            return "这是一个目录";
        case EACCES:
        case EPERM:
            return "没有权限";
        case EROFS:
            return "文件系统只读";
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "超出磁盘配额";
        case ENAMETOOLONG:
            return "文件名太长";
        case EIO:
            return "输入输出错误";
        case ENOMEM:
            return "内存不足";
        case EFBIG:
            return "文件超过了允许的大小";
        case EBADF:
            return "文件描述符无效或已关闭";
        case ELOOP:
            return "符号链接的层数太多（可能指向自己）";
        case EEXIST:
            return "已经存在";
        case EMFILE:
        case ENFILE:
            return "打开的文件太多";
        case ETXTBSY:
            return "文件正在被执行，不能写入";
        case EBUSY:
            return "设备或资源忙";
        default:
            return std::string("系统错误（") + std::strerror(e) + "）";
    }
}

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& path) {
    return "“" + path + "”";
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Has `fill` write f and closes it: 0, or the error number when what was written did not all reach the file
// (a full disk often shows only when the close flushes the last buffer).
int fill_and_close(std::FILE* f, const std::function<bool(std::FILE*)>& fill) {
    errno = 0;
    const bool written = fill(f);
    const int write_error = written ? 0 : errno;
    errno = 0;
    const bool closed = std::fclose(f) == 0;
    if (written && closed) {
        return 0;
    }
    const int e = write_error != 0 ? write_error : errno;
    return e != 0 ? e : EIO;
}

// A new file beside `path` that no other writer uses: its name starts with a dot and ends in ".tmp", with the
// writer's process id and a random part between (".NAME.PID.RANDOM.tmp"), so that a later writer knows whose
// it is; open() applies the umask to it like to any new file.
struct Temporary {
    std::string path;
    int fd = -1;
};

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer of a temporary file named as create_beside names them, when the name is one of those.
std::optional<pid_t> writer_of(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 2 + suffix.size() || name.front() != '.' ||
        name.substr(name.size() - suffix.size()) != suffix)
        return std::nullopt;
    name.remove_suffix(suffix.size());
    const std::size_t random_at = name.rfind('.');
    if (random_at == std::string_view::npos || !all_digits(name.substr(random_at + 1)))
        return std::nullopt;
    name = name.substr(0, random_at);
    const std::size_t pid_at = name.rfind('.');
    const std::string_view pid = pid_at == std::string_view::npos ? "" : name.substr(pid_at + 1);
    if (pid_at == 0 || !all_digits(pid) || pid.size() > 9)
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporary files in `dir` whose writer is gone (killed midway, so it never removed its own):
// once a process, the first time it writes into the directory.
void remove_abandoned(const fs::path& dir) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    std::error_code error;
    const fs::path where = fs::absolute(dir, error).lexically_normal();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (error || !cleaned.insert(where.string()).second)
            return;
    }
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::optional<pid_t> writer = writer_of(it->path().filename().string());
        if (writer && *writer > 0 && ::kill(*writer, 0) != 0 && errno == ESRCH && it->is_regular_file(error))
            ::unlink(it->path().c_str());
    }
}

Temporary create_beside(const fs::path& path) {
    std::random_device random;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    remove_abandoned(dir);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + path.filename().string().substr(0, 100) + "." +
                                 std::to_string(::getpid()) + "." + std::to_string(random() % 1000000000u) +
                                 ".tmp";
        Temporary t{(dir / name).string(), -1};
        t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (t.fd >= 0 || errno != EEXIST) {
            return t;
        }
    }
    errno = EEXIST;
    return {};
}

// Where writing to `path` lands: the file itself, or through any symbolic links the file they lead to
// (which need not exist yet), so that a link stays a link. Empty, with errno set, when the links go round.
fs::path link_target(const fs::path& path) {
    constexpr int max_links = 40;  // the kernel's own limit
    fs::path target = path;
    for (int hop = 0; hop < max_links; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)))
            return target;
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            errno = error.value();
            return {};
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    errno = ELOOP;
    return {};
}

}  // namespace

std::optional<std::string> special_file_reason(const std::string& path) {
    std::error_code ignored;
    switch (fs::status(path, ignored).type()) {
        case fs::file_type::fifo:
            return "它是命名管道（FIFO），不是普通文件";
        case fs::file_type::socket:
            return "它是套接字，不是普通文件";
        case fs::file_type::block:
            return "它是块设备，不是普通文件";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> write(const std::string& path, const std::function<bool(std::FILE*)>& fill) {
    if (const std::optional<std::string> special = special_file_reason(path))
        return "无法写入文件" + quoted(path) + "：" + *special;
    std::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
        File file(std::fopen(path.c_str(), "wb"));
        if (!file) {
            return "无法创建文件" + quoted(path) + "：" + system_reason(errno);
        }
        const int e = fill_and_close(file.release(), fill);
        return e == 0 ? std::nullopt
                      : std::optional<std::string>("无法写入文件" + quoted(path) + "：" + system_reason(e));
    }
    if (fs::is_directory(status)) {
        return "无法创建文件" + quoted(path) + "：" + system_reason(EISDIR);
    }
    const fs::path target = link_target(path);
    if (target.empty()) {
        return "无法创建文件" + quoted(path) + "：" + system_reason(errno);
    }
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && ::access(target.c_str(), W_OK) != 0) {
        return "无法写入文件" + quoted(path) + "：" + system_reason(errno);
    }
    const Temporary temporary = create_beside(target);
    if (temporary.fd < 0) {
        return "无法创建文件" + quoted(path) + "：" + system_reason(errno);
    }
    const auto discard = [&](int e) {
        ::unlink(temporary.path.c_str());
        return "无法写入文件" + quoted(path) + "：" + system_reason(e);
    };
    if (replacing && ::fchmod(temporary.fd, existing.st_mode & 0777) != 0) {
        const int e = errno;
        ::close(temporary.fd);
        return discard(e);
    }
    std::FILE* f = ::fdopen(temporary.fd, "wb");
    if (f == nullptr) {
        const int e = errno;
        ::close(temporary.fd);
        return discard(e);
    }
    if (const int e = fill_and_close(f, fill); e != 0) {
        return discard(e);
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.path.c_str());
        return "无法创建文件" + quoted(path) + "：" + system_reason(e);
    }
    return std::nullopt;
}

}  // namespace wholefile
