#include "qrsymbol.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace qrsymbol {
namespace {

// Level M: a link is short enough that M still gives version 4 for the usual 30-odd characters, while its
// 15% recovery copes with the moire and glare of a phone camera pointed at a screen. The longest link it can
// hold is 2331 bytes, far beyond any purchase link.
constexpr QRecLevel level = QR_ECLEVEL_M;

// The link goes in as plain 8-bit bytes, its UTF-8, without an ECI header: phone scanners read 8-bit data
// as UTF-8 when it is valid UTF-8, while an ECI header is ignored or even shown by some of them.
constexpr QRencodeMode mode = QR_MODE_8;
constexpr int case_sensitive = 1;

struct CodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using Code = std::unique_ptr<QRcode, CodeDeleter>;

Encoded failed(Failure why) {
    Encoded e;
    e.failure = why;
    return e;
}

}  // namespace

bool Matrix::dark(int x, int y) const {
    const int sx = x - quiet_zone_modules;
    const int sy = y - quiet_zone_modules;
    if (sx < 0 || sy < 0 || sx >= width || sy >= width) {
        return false;
    }
    return modules[static_cast<std::size_t>(sy) * width + sx] != 0;
}

// One row of modules gives one row of pixels, copied for the module's height.
void draw_gray(const Matrix& m, unsigned char* pixels, std::size_t stride) {
    constexpr unsigned char dark = 0;
    constexpr unsigned char light = 255;
    const std::size_t row_bytes = static_cast<std::size_t>(m.pixel_side());
    for (int y = 0; y < m.side(); ++y) {
        unsigned char* first = pixels + static_cast<std::size_t>(y) * module_pixels * stride;
        std::memset(first, light, row_bytes);
        for (int x = 0; x < m.side(); ++x) {
            if (m.dark(x, y)) {
                std::memset(first + x * module_pixels, dark, module_pixels);
            }
        }
        for (int i = 1; i < module_pixels; ++i) {
            std::memcpy(first + i * stride, first, row_bytes);
        }
    }
}

Encoded encode(std::string_view text) {
    if (text.empty()) {
        return failed(Failure::empty_text);
    }
    if (text.find('\0') != std::string_view::npos) {
        return failed(Failure::nul_byte);
    }
    const std::string c_text(text);
    errno = 0;
    const Code code(QRcode_encodeString(c_text.c_str(), min_version, level, mode, case_sensitive));
    if (!code) {
        return failed(errno == ERANGE ? Failure::too_long : Failure::encoder);
    }
    Matrix m;
    m.width = code->width;
    m.modules.resize(static_cast<std::size_t>(m.width) * m.width);
    for (std::size_t i = 0; i < m.modules.size(); ++i) {
        m.modules[i] =
            code->data[i] & 1;  // bit 0 of each module byte: dark; the others say what it is part of
    }
    Encoded e;
    e.matrix = std::move(m);
    return e;
}

std::string failure_text(Failure why) {
    switch (why) {
        case Failure::empty_text:
            return "文本为空，无法生成二维码";
        case Failure::nul_byte:
            return "文本中含有 NUL 字节（\\0），无法生成二维码";
        case Failure::too_long:
            return "文本太长，二维码装不下（最多 " + std::to_string(max_text_bytes) +
                   " 字节；只含数字时最多 " + std::to_string(max_text_digits) +
                   " 位，只含数字、大写字母、空格和 $%*+-./: 时最多 " +
                   std::to_string(max_text_alphanumeric) + " 个字符）";
        case Failure::encoder:
            break;
    }
    return "二维码编码失败（内存不足或编码库出错）";
}

}  // namespace qrsymbol
