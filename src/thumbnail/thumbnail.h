// Product thumbnails: fetched with a plain GET under the time limit, size cap and redirect rules of
// mihuotong/config.h, and decoded only when the declared size is acceptable. The window's picture area and
// the posters use them, on any thread (QImage, not QPixmap). Qt Gui only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include <mihuotong/config.h>

class QUrl;

namespace thumbnail {

// Whether `url` is a complete http or https address with a host and without a user name or password (which
// would be sent to it). libcurl would guess a scheme for an address
// without one, and a link of any other scheme (javascript:, file:) is no web page: only these are fetched or
// opened.
bool is_web_address(const QUrl& url);

// Decodes an image body with the format taken from its content and stretches it to `size`. A body that is no
// raster image (an SVG included: it would read what it names), or one that declares a side over `max_side`
// or more pixels than image_max_decoded_bytes holds in its format (decoding it could take gigabytes), gives
// a null image. Only the body's own bytes are read.
QImage decode(const QByteArray& body, const QSize& size, int max_side = mihuotong::config::image_max_side);

// The same decoding, but the picture fitted into `box` keeping its aspect ratio (smaller or larger).
QImage decode_fitted(const QByteArray& body, const QSize& box,
                     int max_side = mihuotong::config::image_max_side);

// GETs `address` (http or https only, also across redirects): the whole body whatever the HTTP status, or no
// value when the request fails or cannot be made.
std::optional<QByteArray> download(const QString& address);

// download, then decode to `size`: no value when the request failed, a null image when the body is no image.
std::optional<QImage> fetch(const QString& address, const QSize& size);

}  // namespace thumbnail
