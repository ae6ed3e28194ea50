// The QR code of a purchase link, and the private place where its images wait for the image viewer.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "qrsymbol/qrsymbol.h"

namespace tablelist::qr {

// The picture's geometry, the same as the command line's QR files.
using qrsymbol::module_pixels;
using qrsymbol::quiet_zone_modules;

// The symbol holding exactly these bytes, dark modules on a light background, at least version 4 and larger
// only as far as the text needs. A null image when no symbol can hold them (empty, too long, a NUL byte).
QImage render(const QByteArray& text);

// Writes the image as a PNG under a fresh unpredictable name in the program's private directory (owner-only,
// created on first use, removed on every way out). The file's path, or an empty string on failure.
QString save_png(const QImage& image);

// The private directory, empty while none exists. For tests.
QString image_dir();

// Removes the directory with every image in it; the next save creates a new one.
void remove_images();

}  // namespace tablelist::qr
