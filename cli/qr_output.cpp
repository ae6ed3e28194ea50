#include "qr_output.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace cli::qr {
namespace {

// The system's reason, in Chinese for the causes a user can do something about.
std::string system_reason(int e) {
    switch (e) {
        case ENOENT:
            return "目录不存在";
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
        default:
            return std::string("系统错误 ") + std::strerror(e);
    }
}

std::string quoted(const std::string& path) {
    return "“" + path + "”";
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Creates the file and has write fill it. The reason when the file cannot be made, or when what was written
// did not all reach it: a full disk often shows only when the close flushes the last buffer.
std::optional<std::string> write_to(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return "无法创建文件" + quoted(path) + "：" + system_reason(errno);
    }
    errno = 0;
    const bool written = write(file.get());
    const int write_error = written ? 0 : errno;
    errno = 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed) {
        return std::nullopt;
    }
    const int e = write_error != 0 ? write_error : errno;
    return "无法写入文件" + quoted(path) + "：" + system_reason(e != 0 ? e : EIO);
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
