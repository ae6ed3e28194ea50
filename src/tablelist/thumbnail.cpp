#include "thumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include "getdata/http.h"

namespace tablelist::thumbnail {
namespace {

// TGA carries no signature that content sniffing can see, so it is the one format named outright.
const QByteArray unsniffable_format = QByteArrayLiteral("tga");

enum class Verdict { no_image, too_large, image };

bool within(const QSize& size, int max_side) {
    return size.width() <= max_side && size.height() <= max_side;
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
        const QSize declared = QImageReader(&buffer, "png").size();
        if (declared.isValid() && !within(declared, max_side)) {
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

// Reads the declared sizes before anything is allocated for the pixels.
bool declares_acceptable_size(QImageReader& reader, const QByteArray& body, int max_side) {
    // Asked first: once the icon handler has read the size, it no longer names its format.
    const bool container = is_container(reader.format());
    const QSize declared = reader.size();
    if (declared.isValid() && !within(declared, max_side)) {
        return false;
    }
    return !container || embedded_pngs_within(body, max_side);
}

Verdict read_with(const QByteArray& body, const QByteArray& format, int max_side, QImage& image) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // With a format given, the reader would otherwise fall back to sniffing the content again.
    reader.setAutoDetectImageFormat(format.isEmpty());
    if (!reader.canRead()) {
        return Verdict::no_image;
    }
    if (!declares_acceptable_size(reader, body, max_side)) {
        return Verdict::too_large;
    }
    image = reader.read();
    return image.isNull() ? Verdict::no_image : Verdict::image;
}

// libcurl would guess a scheme for an address without one; only complete web addresses are fetched.
bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace

QImage decode(const QByteArray& body, const QSize& size, int max_side) {
    if (body.isEmpty()) {
        return {};
    }
    QImage image;
    Verdict verdict = read_with(body, QByteArray(), max_side, image);
    if (verdict == Verdict::no_image) {
        verdict = read_with(body, unsniffable_format, max_side, image);
    }
    if (verdict != Verdict::image) {
        return {};
    }
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QPixmap> fetch(const QString& address, const QSize& size) {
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
    if (!response.ok) {
        return std::nullopt;
    }
    // Whatever the status: an error page simply does not decode.
    return QPixmap::fromImage(decode(QByteArray::fromStdString(response.body), size));
}

}  // namespace tablelist::thumbnail
