#include "qrcode.h"

#include <qrencode.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstring>
#include <memory>

#include "app_exit.h"

namespace tablelist::qr {
namespace {

// Level M: a link is short enough that M still gives version 4 for the usual 30-odd characters, while its
// 15% recovery copes with the moire and glare of a phone camera pointed at a screen. The longest link it can
// hold is 2331 bytes, far beyond any purchase link.
constexpr QRecLevel level = QR_ECLEVEL_M;

// The link goes in as plain 8-bit bytes, its UTF-8, without an ECI header: phone scanners read 8-bit data
// as UTF-8 when it is valid UTF-8, while an ECI header is ignored or even shown by some of them.
constexpr QRencodeMode mode = QR_MODE_8;
constexpr int case_sensitive = 1;

constexpr uchar dark = 0;
constexpr uchar light = 255;

struct CodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using Code = std::unique_ptr<QRcode, CodeDeleter>;

// Draws the modules in pixel rows: one row of modules gives one scanline, copied for the module's height.
QImage draw(const QRcode& code) {
    const int modules = code.width + 2 * quiet_zone_modules;
    const int side = modules * module_pixels;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) {
        return {};
    }
    image.fill(light);
    const int offset = quiet_zone_modules * module_pixels;
    for (int y = 0; y < code.width; ++y) {
        uchar* first = image.scanLine(offset + y * module_pixels);
        const unsigned char* row = code.data + static_cast<std::size_t>(y) * code.width;
        for (int x = 0; x < code.width; ++x) {
            if (row[x] & 1) {  // bit 0 of each module byte: dark
                std::memset(first + offset + x * module_pixels, dark, module_pixels);
            }
        }
        for (int i = 1; i < module_pixels; ++i) {
            std::memcpy(image.scanLine(offset + y * module_pixels + i), first, side);
        }
    }
    return image;
}

std::unique_ptr<QTemporaryDir>& private_dir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// QTemporaryDir makes the directory with mkdtemp: an unpredictable name, owner-only permissions.
QTemporaryDir* ensure_dir() {
    auto& dir = private_dir();
    if (!dir) {
        auto made =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mihuotong-qr-XXXXXX"));
        if (!made->isValid()) {
            return nullptr;
        }
        dir = std::move(made);
        // The process can end through _Exit, which skips static destructors.
        tablelist::at_end(&remove_images);
    }
    return dir.get();
}

}  // namespace

QImage render(const QByteArray& text) {
    // The encoder takes a C string: a NUL inside would cut the link short.
    if (text.isEmpty() || text.contains('\0')) {
        return {};
    }
    const Code code(QRcode_encodeString(text.constData(), min_version, level, mode, case_sensitive));
    if (!code) {
        return {};
    }
    return draw(*code);
}

QString save_png(const QImage& image) {
    QTemporaryDir* dir = ensure_dir();
    if (dir == nullptr) {
        return {};
    }
    QTemporaryFile file(dir->filePath(QStringLiteral("qr-XXXXXX.png")));
    file.setAutoRemove(false);  // the viewer reads it later; the directory goes at the end
    if (!file.open() || !image.save(&file, "PNG") || !file.flush()) {
        file.remove();
        return {};
    }
    return file.fileName();
}

QString image_dir() {
    const auto& dir = private_dir();
    return dir ? dir->path() : QString();
}

void remove_images() {
    private_dir().reset();
}

}  // namespace tablelist::qr
