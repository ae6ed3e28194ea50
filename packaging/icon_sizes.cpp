// Makes the application icon in the sizes of the hicolor theme from one picture: padded to a square with
// transparency, centred, never stretched, then scaled down.
//
//   icon_sizes PICTURE OUTDIR NAME SIZE...
//
// writes OUTDIR/SIZExSIZE/apps/NAME.png for each SIZE. Exit status 1 when the picture cannot be read or a
// file cannot be written.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: icon_sizes PICTURE OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    const QImage square = padded_square(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    const QString outdir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > square.width()) {
            std::fprintf(stderr, "icon_sizes: size %s is not between 1 and %d\n", argv[i], square.width());
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outdir).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
        // Qt's smooth scaling averages every source pixel when it shrinks, so small sizes stay clean.
        const QImage icon = size == square.width()
                                ? square
                                : square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !icon.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
