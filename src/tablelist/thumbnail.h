// The product thumbnail: fetched with a plain GET on the GUI thread and decoded into the picture area's size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>

#include <mihuotong/config.h>

namespace tablelist::thumbnail {

// Decodes an image body with the format taken from its content and stretches it to `size`. A body that is no
// image, or one that declares a side over `max_side` (decoding it could take gigabytes), gives a null image.
QImage decode(const QByteArray& body, const QSize& size, int max_side = mihuotong::config::image_max_side);

// GETs `address` (http or https only, also across redirects). No value when the request fails or cannot be
// made; otherwise the decoded picture, which is null when the body is no image.
std::optional<QPixmap> fetch(const QString& address, const QSize& size);

}  // namespace tablelist::thumbnail
