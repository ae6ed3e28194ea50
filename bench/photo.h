// A photo-like picture for the benchmarks: a gradient with noise, so that neither JPEG nor PNG finds it
// trivially compressible, as a product photo is not.
#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace bench {

inline QImage product_photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(230, 120, 40));
    gradient.setColorAt(1, QColor(40, 90, 200));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = int(noise.bounded(32)) - 16;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255),
                           qBound(0, qBlue(p) + d, 255));
        }
    }
    return image;
}

}  // namespace bench
