#include "qr_output.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace cli {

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

}  // namespace cli

namespace cli::qr {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& path) {
    return "“" + path + "”";
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Has write fill f and closes it: 0, or the error number when what was written did not all reach the file (a
// full disk often shows only when the close flushes the last buffer).
int fill_and_close(std::FILE* f, const std::function<bool(std::FILE*)>& write) {
    errno = 0;
    const bool written = write(f);
    const int write_error = written ? 0 : errno;
    errno = 0;
    const bool closed = std::fclose(f) == 0;
    if (written && closed) {
        return 0;
    }
    const int e = write_error != 0 ? write_error : errno;
    return e != 0 ? e : EIO;
}

// A new file beside `path` that no other writer uses: its name starts with a dot, ends in ".tmp" and has a
// random part; open() applies the umask to it like to any new file.
struct Temporary {
    std::string path;
    int fd = -1;
};

Temporary create_beside(const fs::path& path) {
    std::random_device random;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + path.filename().string().substr(0, 100) + "." +
                                 std::to_string(random() % 1000000000u) + ".tmp";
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

// Writes the file whole or not at all: into a temporary file in the same directory, renamed over the target
// only once everything reached it, so that a write that fails midway (a full disk, a killed process) leaves
// the target as it was and no partial picture behind. The file replaced keeps its mode, a file the user may
// not write is refused as the shell's ">" would refuse it, and a symbolic link is followed to its target,
// which is replaced beside itself. A target that exists and is not a regular file (a device such as
// /dev/stdout, a pipe) is written in place: renaming over it would replace it. The reason names the path
// given, whatever file the failure happened in.
std::optional<std::string> write_to(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    std::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
        File file(std::fopen(path.c_str(), "wb"));
        if (!file) {
            return "无法创建文件" + quoted(path) + "：" + system_reason(errno);
        }
        const int e = fill_and_close(file.release(), write);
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
    if (const int e = fill_and_close(f, write); e != 0) {
        return discard(e);
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.path.c_str());
        return "无法创建文件" + quoted(path) + "：" + system_reason(e);
    }
    return std::nullopt;
}

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = s.substr(s.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != suffix[i]) {
            return false;
        }
    }
    return true;
}

// One text line of the terminal drawing: module rows y and y + 1.
void terminal_line(const qrsymbol::Matrix& m, int y, std::string& out) {
    for (int x = 0; x < m.side(); ++x) {
        const bool upper_light = !m.dark(x, y);
        const bool lower_light = !m.dark(x, y + 1);
        if (upper_light && lower_light) {
            out += "█";
        } else if (upper_light) {
            out += "▀";
        } else if (lower_light) {
            out += "▄";
        } else {
            out += ' ';
        }
    }
}

}  // namespace

std::string failure_text(qrsymbol::Failure why) {
    switch (why) {
        case qrsymbol::Failure::empty_text:
            return "文本为空，无法生成二维码";
        case qrsymbol::Failure::nul_byte:
            return "文本中含有 NUL 字节（\\0），无法生成二维码";
        case qrsymbol::Failure::too_long:
            return "文本太长，二维码装不下（最多 " + std::to_string(qrsymbol::max_text_bytes) + " 字节）";
        case qrsymbol::Failure::encoder:
            break;
    }
    return "二维码编码失败（内存不足或编码库出错）";
}

std::optional<FileKind> file_kind(std::string_view path) {
    if (ends_with_ignoring_case(path, ".png")) {
        return FileKind::png;
    }
    if (ends_with_ignoring_case(path, ".svg")) {
        return FileKind::svg;
    }
    return std::nullopt;
}

std::string file_kind_error(std::string_view path) {
    if (file_kind(path)) {
        return {};
    }
    return "无法从文件名" + quoted(std::string(path)) +
           "判断图片格式：扩展名须为 .png 或 .svg（不区分大小写）";
}

std::optional<std::string> write_png(const qrsymbol::Matrix& m, const std::string& path) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(m.pixel_side()) * m.pixel_side());
    qrsymbol::draw_gray(m, pixels.data(), static_cast<std::size_t>(m.pixel_side()));
    return write_to(path, [&](std::FILE* f) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(m.pixel_side());
        image.height = image.width;
        image.format = PNG_FORMAT_GRAY;
        const bool ok = png_image_write_to_stdio(&image, f, 0, pixels.data(), 0, nullptr) != 0;
        png_image_free(&image);
        return ok;
    });
}

std::string svg_text(const qrsymbol::Matrix& m) {
    const std::string modules = std::to_string(m.side());
    const std::string pixels = std::to_string(m.pixel_side());
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        pixels + "\" height=\"" + pixels + "\" viewBox=\"0 0 " + modules + " " + modules +
        "\" shape-rendering=\"crispEdges\">\n"
        "<rect width=\"" +
        modules + "\" height=\"" + modules +
        "\" fill=\"#ffffff\"/>\n"
        "<path fill=\"#000000\" d=\"";
    // One rectangle per horizontal run of dark modules.
    for (int y = 0; y < m.side(); ++y) {
        for (int x = 0; x < m.side();) {
            if (!m.dark(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < m.side() && m.dark(x, y)) {
                ++x;
            }
            const std::string run = std::to_string(x - start);
            out += "M" + std::to_string(start) + " " + std::to_string(y) + "h" + run + "v1h-" + run + "z";
        }
    }
    out += "\"/>\n</svg>\n";
    return out;
}

std::optional<std::string> write_svg(const qrsymbol::Matrix& m, const std::string& path) {
    const std::string text = svg_text(m);
    return write_to(path,
                    [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

std::optional<std::string> write_file(const qrsymbol::Matrix& m, const std::string& path) {
    const std::optional<FileKind> kind = file_kind(path);
    if (!kind) {
        return file_kind_error(path);
    }
    return *kind == FileKind::png ? write_png(m, path) : write_svg(m, path);
}

IdFileName png_name_for_id(std::string_view id) {
    const auto safe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    };
    if (id.empty()) {
        return {{}, "编号为空，不能作文件名"};
    }
    if (id.size() > max_id_file_name_bytes) {
        return {{}, "编号超过 " + std::to_string(max_id_file_name_bytes) + " 个字符，不能作文件名"};
    }
    if (!std::all_of(id.begin(), id.end(), safe)) {
        return {{}, "编号中有字母、数字、“_”、“-”、“.”以外的字符，不能作文件名"};
    }
    if (id.front() == '-' || id.front() == '.') {
        return {{}, "编号以“-”或“.”开头，不能作文件名"};
    }
    return {std::string(id) + ".png", {}};
}

std::string terminal_text(const qrsymbol::Matrix& m, TerminalColours colours) {
    const bool pinned = colours == TerminalColours::pinned;
    std::string out;
    for (int y = 0; y < m.side(); y += 2) {
        if (pinned) {
            out += "\x1b[40;97m";  // black background, bright white ink
        }
        terminal_line(m, y, out);
        if (pinned) {
            out += "\x1b[0m";
        }
        out += '\n';
    }
    return out;
}

}  // namespace cli::qr
