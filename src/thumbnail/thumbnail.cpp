#include "thumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "getdata/http.h"

namespace thumbnail {
namespace {

// TGA carries no signature that content sniffing can see, so it is the one format named outright.
const QByteArray unsniffable_format = QByteArrayLiteral("tga");

enum class Verdict { no_image, too_large, image };

// Formats whose bytes are the whole picture. An SVG is a document that names other resources: Qt 5's reader
// loads what its <image> elements name (a local file, read with no size or time limit) and decodes the
// pictures embedded in it without any size check, and nothing turns that off. Product pictures are raster
// images, so an SVG is no thumbnail.
bool is_picture_format(const QByteArray& format) {
    static const QByteArray formats[] = {"png", "jpeg", "jpg",  "gif", "webp", "bmp",  "ico",
                                         "cur", "icns", "tiff", "tif", "tga",  "wbmp", "mng",
                                         "pbm", "pgm",  "ppm",  "xbm", "xpm"};
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

// What decoding takes per pixel: the picture itself, at least 32 bits (the readers give that for palette
// formats too, and drawing converts to it), and for JPEG also the coefficients of every component that a
// progressive file keeps for the whole image while it decodes (2 bytes each, 3 components).
std::size_t bytes_per_pixel(const QByteArray& format, QImage::Format decoded) {
    const int bits = decoded == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(decoded).bitsPerPixel();
    const std::size_t picture = std::max<std::size_t>(4, std::size_t(bits) / 8);
    return format == "jpeg" || format == "jpg" ? picture + 3 * 2 : picture;
}

bool within(const QSize& size, int max_side, std::size_t per_pixel) {
    return size.width() <= max_side && size.height() <= max_side &&
           std::size_t(size.width()) * std::size_t(size.height()) * per_pixel <=
               mihuotong::config::image_max_decoded_bytes;
}

// Icon formats hold PNG-compressed entries whose own size may differ from what the container declares (the
// Apple icon format declares none at all); the embedded PNGs declare theirs. Real files hold a handful of
// entries; a body strewn with signatures is refused rather than searched at length.
bool embedded_pngs_within(const QByteArray& body, int max_side) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    constexpr int max_entries = 64;
    int entries = 0;
    for (int at = body.indexOf(signature); at >= 0; at = body.indexOf(signature, at + 1)) {
        if (++entries > max_entries) {
            return false;
        }
        QByteArray part = QByteArray::fromRawData(body.constData() + at, body.size() - at);
        QBuffer buffer(&part);
        buffer.open(QIODevice::ReadOnly);
        QImageReader entry(&buffer, "png");
        const QSize declared = entry.size();
        if (declared.isValid() && !within(declared, max_side, bytes_per_pixel("png", entry.imageFormat()))) {
            return false;
        }
    }
    return true;
}

// Icon containers (the Windows icon reader also reads cursors, under its one name "ico"): their entries are
// whole images, PNG-compressed ones among them. Any other format's body is one image that declares its own
// size, whatever bytes its chunks or comments carry. A reader that names no format is searched all the same.
bool is_container(const QByteArray& format) {
    return format.isEmpty() || format == "ico" || format == "icns";
}

// The GIF reader names the size of the first frame, but draws the frames on a picture of the whole logical
// screen, which the header declares (little-endian, after the six bytes of the signature).
QSize gif_screen(const QByteArray& body) {
    if (body.size() < 10) {
        return {};
    }
    const auto le16 = [&](int at) { return int(uchar(body[at])) | int(uchar(body[at + 1])) << 8; };
    return {le16(6), le16(8)};
}

// Reads the declared sizes before anything is allocated for the pixels: the image's own (invalid when it
// declares none), or no value when a size is refused. Asked once: some handlers read on when asked again.
// `format` is the reader's, asked before anything else: once the icon handler has read the size, it no longer
// names its format.
std::optional<QSize> acceptable_size(QImageReader& reader, const QByteArray& format, const QByteArray& body,
                                     int max_side) {
    const bool container = is_container(format);
    const QSize declared = format == "gif" ? reader.size().expandedTo(gif_screen(body)) : reader.size();
    const std::size_t per_pixel = bytes_per_pixel(format, reader.imageFormat());
    if ((declared.isValid() && !within(declared, max_side, per_pixel)) ||
        (container && !embedded_pngs_within(body, max_side))) {
        return std::nullopt;
    }
    return declared;
}

// `fit`, when valid, is a box the picture is fitted into keeping its aspect ratio: a reader that can (JPEG)
// then decodes at about that size, which saves most of the memory and time of a large picture.
Verdict read_with(const QByteArray& body, const QByteArray& format, int max_side, const QSize& fit,
                  QImage& image) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // With a format given, the reader would otherwise fall back to sniffing the content again.
    reader.setAutoDetectImageFormat(format.isEmpty());
    const QByteArray read_format = reader.canRead() ? reader.format() : QByteArray();
    if (!is_picture_format(read_format)) {
        return Verdict::no_image;
    }
    const std::optional<QSize> declared = acceptable_size(reader, read_format, body, max_side);
    if (!declared) {
        return Verdict::too_large;
    }
    if (fit.isValid() && !declared->isEmpty()) {
        reader.setScaledSize(declared->scaled(fit, Qt::KeepAspectRatio));
    }
    image = reader.read();
    return image.isNull() ? Verdict::no_image : Verdict::image;
}

// The picture at its own size, or already near `fit` when that is valid; null when the body gives none.
QImage read(const QByteArray& body, int max_side, const QSize& fit) {
    if (body.isEmpty()) {
        return {};
    }
    QImage image;
    Verdict verdict = read_with(body, QByteArray(), max_side, fit, image);
    if (verdict == Verdict::no_image) {
        verdict = read_with(body, unsniffable_format, max_side, fit, image);
    }
    return verdict == Verdict::image ? image : QImage();
}

}  // namespace

bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty();
}

QImage decode(const QByteArray& body, const QSize& size, int max_side) {
    const QImage image = read(body, max_side, QSize());
    return image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage decode_fitted(const QByteArray& body, const QSize& box, int max_side) {
    const QImage image = read(body, max_side, box);
    if (image.isNull()) {
        return image;
    }
    // Readers that decode at a smaller size round their own way; the box is what counts.
    const QSize fitted = image.size().scaled(box, Qt::KeepAspectRatio);
    return image.size() == fitted ? image
                                  : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> download(const QString& address) {
    const QUrl url(address);
    if (!is_web_address(url)) {
        return std::nullopt;
    }
    getdata::http::Limits limits;
    limits.connect_timeout_ms = mihuotong::config::thumbnail_timeout_ms;
    limits.total_timeout_ms = mihuotong::config::thumbnail_timeout_ms;
    limits.max_body_bytes = mihuotong::config::thumbnail_max_body_bytes;
    limits.max_redirects = mihuotong::config::thumbnail_max_redirects;
    getdata::http::Session session(limits);
    // Services hand out addresses with spaces and Chinese in their paths, which libcurl refuses or sends raw:
    // percent-encoded as a browser would send them (what is encoded already stays as it is).
    const getdata::http::Response response = session.get(url.toEncoded().toStdString());
    if (!response.ok()) {
        return std::nullopt;
    }
    // Whatever the status: an error page simply does not decode.
    return QByteArray::fromStdString(response.body);
}

std::optional<QImage> fetch(const QString& address, const QSize& size) {
    const std::optional<QByteArray> body = download(address);
    if (!body) {
        return std::nullopt;
    }
    return decode(*body, size);
}

}  // namespace thumbnail
