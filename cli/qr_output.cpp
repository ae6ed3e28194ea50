/*
 * Turns a QR matrix into a grayscale PNG, an SVG document or lines of block characters, and
 * decides which file names are acceptable. write_file picks the writer from the path's extension;
 * both writers build their content in memory first, then hand wholefile::write a callback that
 * reports whether the output succeeded. terminal_text writes no file: it walks the matrix two rows
 * at a time and leaves each pair to terminal_line.
 */
#include "qr_output.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "wholefile/whole_file.h"

namespace cli::qr {
namespace {

std::string quoted(const std::string& path) {
    return "“" + path + "”";
}

// Only the characters of `s` are folded to lower case, so `suffix` must be given in lower case:
// ".PNG" in a path matches ".png", but a suffix of ".PNG" would match nothing. Folding covers
// ASCII letters alone and doesn't depend on the locale.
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
        // With an odd side, the last pair asks for row m.side(), one past the end. The light half
        // row at the bottom relies on dark() answering false there.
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
    // One byte per pixel, rows packed without padding. The cast comes first so that the product is
    // computed in std::size_t rather than int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(m.pixel_side()) * m.pixel_side());
    qrsymbol::draw_gray(m, pixels.data(), static_cast<std::size_t>(m.pixel_side()));
    return wholefile::write(path, [&](std::FILE* f) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(m.pixel_side());
        image.height = image.width;
        image.format = PNG_FORMAT_GRAY;
        // The row stride of 0 tells libpng that the rows are tightly packed, which matches the
        // stride given to draw_gray.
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
        // The header has no increment: the body moves x past one light module or a whole dark run.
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
            // Dark modules 4 to 6 of row 5 become "M4 5h3v1h-3z": right three, down one, back
            // three, close.
            out += "M" + std::to_string(start) + " " + std::to_string(y) + "h" + run + "v1h-" + run + "z";
        }
    }
    out += "\"/>\n</svg>\n";
    return out;
}

std::optional<std::string> write_svg(const qrsymbol::Matrix& m, const std::string& path) {
    const std::string text = svg_text(m);
    return wholefile::write(
        path, [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

std::optional<std::string> write_file(const qrsymbol::Matrix& m, const std::string& path) {
    const std::optional<FileKind> kind = file_kind(path);
    if (!kind) {
        // The reason can't be empty here, because file_kind_error makes the same file_kind test
        // that just failed.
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
    // The character check lets dots through, so ".." gets this far and is refused here. front()
    // needs the earlier return for an empty id.
    if (id.front() == '-' || id.front() == '.') {
        return {{}, "编号以“-”或“.”开头，不能作文件名"};
    }
    return {std::string(id) + ".png", {}};
}

std::string terminal_text(const qrsymbol::Matrix& m, TerminalColours colours) {
    const bool pinned = colours == TerminalColours::pinned;
    std::string out;
    // A side of 29 gives 15 lines, the last starting at y = 28.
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
