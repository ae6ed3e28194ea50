// Makes the application icon in the sizes of the hicolor theme from one picture: padded to a square with
// transparency, centred, never stretched, then scaled down.
//
//   icon_sizes [--raw] PICTURE OUTDIR NAME SIZE...
//
// writes OUTDIR/SIZExSIZE/apps/NAME.png for each SIZE; with --raw, NAME.rgba instead: the pixels as raw
// 8-bit RGBA, rows from the top, which the program's window icon takes without decoding anything. Exit
// status 1 when the picture cannot be read or a file cannot be written.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QImage padded_square(const QImage& picture) {
    const int side = std::max(picture.width(), picture.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
    painter.end();
    return square;
}

// The icon in the file's format: PNG, or with `raw` the bare RGBA bytes (Qt pads no row of 4-byte pixels).
bool write(const QImage& icon, const QString& file, bool raw) {
    if (!raw) {
        return icon.convertToFormat(QImage::Format_ARGB32).save(file, "PNG");
    }
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    QFile out(file);
    const auto bytes = static_cast<qint64>(rgba.sizeInBytes());
    return out.open(QIODevice::WriteOnly) &&
           out.write(reinterpret_cast<const char*>(rgba.constBits()), bytes) == bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool raw = argc > 1 && std::strcmp(argv[1], "--raw") == 0;
    const int first = raw ? 2 : 1;
    if (argc < first + 4) {
        std::fprintf(stderr, "usage: icon_sizes [--raw] PICTURE OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[first]));
    if (picture.isNull()) {
        std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[first]);
        return 1;
    }
    const QImage square = padded_square(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    const QString outdir = QString::fromLocal8Bit(argv[first + 1]);
    const QString name = QString::fromLocal8Bit(argv[first + 2]);
    for (int i = first + 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > square.width()) {
            std::fprintf(stderr, "icon_sizes: size %s is not between 1 and %d\n", argv[i], square.width());
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outdir).arg(size);
        const QString file =
            QStringLiteral("%1/%2.%3").arg(dir, name, raw ? QStringLiteral("rgba") : QStringLiteral("png"));
        // Qt's smooth scaling averages every source pixel when it shrinks, so small sizes stay clean.
        const QImage icon = size == square.width()
                                ? square
                                : square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !write(icon, file, raw)) {
            std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
