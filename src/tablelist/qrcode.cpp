/*
 * Draws QR symbols as images in memory and, as a separate step, stores images as PNG files for a
 * viewer. Saving, asking for the directory and removing it share one static pointer without a
 * lock, so they must not overlap on different threads.
 */
#include "qrcode.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <string_view>

#include "app_exit.h"

namespace tablelist::qr {
namespace {

QImage draw(const qrsymbol::Matrix& m) {
    QImage image(m.pixel_side(), m.pixel_side(), QImage::Format_Grayscale8);
    if (image.isNull()) {
        return {};
    }
    // QImage pads each line to a multiple of four bytes, so the stride can exceed the side: 165
    // pixels take 168 bytes.
    qrsymbol::draw_gray(m, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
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
        // A failed attempt is not stored, so the next save tries again.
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
    const qrsymbol::Encoded code = qrsymbol::encode(std::string_view(text.constData(), text.size()));
    if (!code.matrix) {
        return {};
    }
    return draw(*code.matrix);
}

QString save_png(const QImage& image) {
    QTemporaryDir* dir = ensure_dir();
    if (dir == nullptr) {
        return {};
    }
    QTemporaryFile file(dir->filePath(QStringLiteral("qr-XXXXXX.png")));
    file.setAutoRemove(false);  // the viewer reads it later; the directory goes at the end
    // flush() pushes buffered bytes out, so a write error shows here and the viewer finds a
    // complete file.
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

// Destroying the QTemporaryDir deletes it from disk; without one, this does nothing.
void remove_images() {
    private_dir().reset();
}

}  // namespace tablelist::qr
