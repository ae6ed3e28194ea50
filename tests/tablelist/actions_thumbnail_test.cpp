// Thumbnail fetch and decode against a loopback service: every deployed format, stretching, failures that
// keep the picture, bodies that clear it, and images whose declared size is refused before decoding.
#include <httplib.h>
#include <zlib.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>
#include <fstream>
#include <regex>

#include "certificates.h"
#include "fake_service.h"
#include "thumbnail/thumbnail.h"

using test_support::Answer;
using test_support::FakeService;

namespace {

// The sample points in the tests assume this size: 128 is the middle row, 8 lies well inside the
// left half and 247 well inside the right one.
const QSize label_size(256, 256);

// Requests that reached the service, on any path.
int hits(const FakeService& service) {
    return int(service.requests().size());
}

// Left half black, right half white: survives every format, the one-bit ones included.
QImage halves(int w = 32, int h = 32) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The temporary painter is destroyed at the end of the statement, so painting is over before
    // the image is returned. With an odd width the black half is the narrower: 101 gives 50 black
    // columns and 51 white.
    QPainter(&image).fillRect(0, 0, w / 2, h, Qt::black);
    return image;
}

// Gives an empty array when the format cannot be written, for instance because its plugin is
// absent. The format test checks for that first, so a missing writer is not mistaken for a failed
// decode.
QByteArray encode(const QImage& image, const QByteArray& format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        qWarning() << "cannot write" << format << writer.errorString();
        return {};
    }
    return bytes;
}

// The directory macro must expand to a quoted literal, because it is joined to "/" at compile
// time. A file that cannot be opened gives an empty array.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(ACTIONS_FIXTURE_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray halves_svg() {
    return QByteArrayLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
        "<rect width='32' height='32' fill='white'/><rect width='16' height='32' fill='black'/></svg>");
}

int grey_at(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y));
}

// One PNG chunk: length, type, data, CRC over type and data.
void append_chunk(std::string& png, const char* type, const std::string& data) {
    // The length counts the data alone, without type and CRC, and goes out with the highest byte
    // first: 300 becomes 0, 0, 1, 44.
    const uint32_t n = static_cast<uint32_t>(data.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    png.append(len, 4);
    const std::string body = std::string(type, 4) + data;
    png += body;
    // Computed over type and data together, which is why they are joined into one string first; a
    // decoder checks the same range.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    png.append(c, 4);
}

// A complete one-bit greyscale PNG of side x side white pixels. Its compressed rows are tiny, but decoding
// it needs side * side / 8 bytes at the very least. With `rgba16`, 16 bits per channel of red, green, blue
// and alpha: 8 bytes per pixel once decoded.
QByteArray white_png_bomb(uint32_t side, bool rgba16 = false) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (uint32_t v : {side, side}) {
        ihdr += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }
    // bit depth, colour type (greyscale or RGBA), deflate, filter 0, no interlace
    ihdr += {char(rgba16 ? 16 : 1), char(rgba16 ? 6 : 0), 0, 0, 0};
    append_chunk(png, "IHDR", ihdr);

    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string row(1 + (rgba16 ? side * 8 : (side + 7) / 8), '\xff');
    row[0] = 0;  // filter type: none
    std::string idat;
    std::vector<Bytef> out(1 << 16);
    for (uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    append_chunk(png, "IDAT", idat);
    append_chunk(png, "IEND", {});
    return QByteArray::fromStdString(png);
}

// An Apple icon file holding one PNG-compressed 1024-pixel icon entry with the given PNG inside.
QByteArray icns_around(const QByteArray& png) {
    auto be32 = [](uint32_t v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // An entry's length includes its own eight bytes of type and length, and so does the file's: a
    // PNG of 100 bytes gives an entry of 108 and a file of 116.
    const QByteArray entry = QByteArrayLiteral("ic10") + be32(8 + png.size()) + png;
    return QByteArrayLiteral("icns") + be32(8 + entry.size()) + entry;
}

// A Windows icon file whose one entry is the given PNG; its directory declares the entry side by side
// (0 stands for 256).
QByteArray ico_around(const QByteArray& png, uint8_t side = 0) {
    // The size is given because the literal contains zero bytes, at the first of which a plain
    // conversion would stop. The six bytes are reserved, type 1 for an icon, and one entry, in
    // little-endian pairs.
    QByteArray ico("\0\0\1\0\1\0", 6);
    const uint32_t n = static_cast<uint32_t>(png.size());
    // Size and offset are little-endian, unlike in the PNG and the Apple file. The offset is 22:
    // six bytes of file header plus this 16-byte entry, so the PNG starts right behind it.
    const char entry[16] = {char(side),    char(side),    0,  0, 1, 0, 32, 0, char(n), char(n >> 8),
                            char(n >> 16), char(n >> 24), 22, 0, 0, 0};
    ico.append(entry, 16);
    return ico + png;
}

// A BMP header of 32-bit pixels that declares side x side and holds none of them.
QByteArray bmp_header(uint32_t side) {
    auto le32 = [](uint32_t v) {
        const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    QByteArray bmp = QByteArrayLiteral("BM") + le32(54 + side * side * 4) + le32(0) + le32(54);
    bmp += le32(40) + le32(side) + le32(side) + QByteArray("\1\0\x20\0", 4) + le32(0) +
           le32(side * side * 4) + le32(2835) + le32(2835) + le32(0) + le32(0);
    return bmp;
}

// A GIF whose logical screen is side x side, holding one frame of a single pixel: the reader draws frames on
// a picture of the whole screen.
QByteArray gif_screen(uint16_t side) {
    QByteArray gif("GIF89a", 6);
    const char screen[4] = {char(side), char(side >> 8), char(side), char(side >> 8)};
    gif += QByteArray(screen, 4);
    gif += QByteArray(
        "\x80\0\0"
        "\0\0\0\xff\xff\xff",
        9);                                        // a global palette of two colours
    gif += QByteArray(",\0\0\0\0\1\0\1\0\0", 10);  // one frame, 1 by 1, at 0,0
    gif += QByteArray("\2\2\x44\x01\0;", 6);       // its pixel, LZW coded; the end
    return gif;
}

// A progressive JPEG of a small picture whose frame header then declares side x side.
QByteArray progressive_jpeg_declaring(uint16_t side) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(halves());
    const int frame = bytes.indexOf(QByteArray("\xff\xc2", 2));
    if (frame < 0) {
        return {};
    }
    for (int at : {frame + 5, frame + 7}) {  // height, then width, big-endian
        bytes[at] = char(side >> 8);
        bytes[at + 1] = char(side);
    }
    return bytes;
}

// Peak resident memory since the last reset, in KiB (Linux).
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label; stol skips the blanks before it and
        // stops at the unit. Without such a line the function returns -1.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Writing 5 to this file makes the kernel reset the process's peak to its present use. The stream
// is flushed before its state is returned, since a refused write would otherwise go unnoticed
// until the destructor.
bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// The three results of fetch() as a caller tells them apart: no value at all, a value holding a
// null image, and a value holding a picture.
enum class Outcome { failed, cleared, shown };

}  // namespace

// Needed to store the type in a test data column; it has to stand at global scope, after the type
// is defined.
Q_DECLARE_METATYPE(Outcome)

class ThumbnailTest : public QObject {
    Q_OBJECT

    FakeService server;

  private slots:
    void every_format_decodes_data();
    void every_format_decodes();
    void stretched_to_the_label();
    void fitted_keeping_the_aspect_ratio_data();
    void fitted_keeping_the_aspect_ratio();
    void declared_size_limit_data();
    void declared_size_limit();
    void bomb_refused_without_allocating_data();
    void bomb_refused_without_allocating();
    void decoded_size_cap_data();
    void decoded_size_cap();
    void documents_are_no_thumbnails_data();
    void documents_are_no_thumbnails();
    void fetch_outcomes_data();
    void fetch_outcomes();
    void untrusted_certificate();
    void address_sent_percent_encoded_data();
    void address_sent_percent_encoded();
    void signatures_searched_only_in_icon_containers_data();
    void signatures_searched_only_in_icon_containers();
};

void ThumbnailTest::every_format_decodes_data() {
    QTest::addColumn<QByteArray>("body");
    for (const char* format :
         {"png", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "jpeg", "webp", "tiff", "ico", "wbmp", "icns"}) {
        QTest::newRow(format) << encode(halves(), format);
    }
    QTest::newRow("gif") << fixture(QStringLiteral("halves.gif"));
    QTest::newRow("tga") << fixture(QStringLiteral("halves.tga"));
}

void ThumbnailTest::every_format_decodes() {
    QFETCH(QByteArray, body);
    QVERIFY(!body.isEmpty());
    const QImage image = thumbnail::decode(body, label_size);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), label_size);
    // The limits leave room for lossy formats: pure black would be 0 and pure white 255. Reading
    // both halves also catches a picture that is mirrored or of one colour.
    QVERIFY2(grey_at(image, 8, 128) < 64, "left half should be dark");
    QVERIFY2(grey_at(image, 247, 128) > 192, "right half should be light");
}

void ThumbnailTest::stretched_to_the_label() {
    // 800 by 400 in four coloured quarters: stretched, each quarter reaches its corner of the square.
    QImage image(800, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 400, 200, Qt::red);
    painter.fillRect(400, 0, 400, 200, Qt::green);
    painter.fillRect(0, 200, 400, 200, Qt::blue);
    painter.fillRect(400, 200, 400, 200, Qt::yellow);
    // The painter would otherwise still be active on the image while it is being encoded below.
    painter.end();
    server.on("/wide.jpg", Answer{200, encode(image, "jpeg").toStdString(), "image/jpeg"});

    const auto fetched = thumbnail::fetch(QString::fromStdString(server.url("/wide.jpg")), label_size);
    // Must precede the dereference, as a failed fetch has no image to look at.
    QVERIFY(fetched.has_value());
    const QImage shown = *fetched;
    QCOMPARE(shown.size(), label_size);
    const struct {
        int x, y;
        QColor colour;
    } corners[] = {{2, 2, Qt::red}, {253, 2, Qt::green}, {2, 253, Qt::blue}, {253, 253, Qt::yellow}};
    for (const auto& c : corners) {
        const QColor got = shown.pixelColor(c.x, c.y);
        // A tolerance for each channel, because JPEG and smooth scaling shift the colours a
        // little. The points lie two pixels in from the edges, 253 being 255 - 2.
        QVERIFY2(std::abs(got.red() - c.colour.red()) < 40 && std::abs(got.green() - c.colour.green()) < 40 &&
                     std::abs(got.blue() - c.colour.blue()) < 40,
                 qPrintable(QStringLiteral("(%1,%2) is %3").arg(c.x).arg(c.y).arg(got.name())));
    }
}

void ThumbnailTest::fitted_keeping_the_aspect_ratio_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("fitted");
    const QSize box(750, 750);
    // JPEG decodes at a reduced size by itself; the others are scaled after decoding.
    QTest::newRow("wide jpeg made smaller") << QByteArray("jpeg") << QSize(1600, 800) << QSize(750, 375);
    QTest::newRow("wide png made smaller") << QByteArray("png") << QSize(1600, 800) << QSize(750, 375);
    QTest::newRow("tall jpeg") << QByteArray("jpeg") << QSize(300, 900) << QSize(250, 750);
    // Small images are enlarged as well: 80 by 40 grows until its width reaches 750, which gives a
    // height of 375.
    QTest::newRow("small png made larger") << QByteArray("png") << QSize(80, 40) << QSize(750, 375);
    QTest::newRow("square webp") << QByteArray("webp") << QSize(800, 800) << box;
    // The shorter side is rounded down: 750 * 999 / 1001 is about 748.5, and 748 is expected.
    QTest::newRow("odd jpeg") << QByteArray("jpeg") << QSize(1001, 999) << QSize(750, 748);
    QTest::newRow("icon") << QByteArray("ico") << QSize(256, 128) << QSize(750, 375);
}

// Four coloured quarters: each keeps its corner, nothing is stretched or cut.
void ThumbnailTest::fitted_keeping_the_aspect_ratio() {
    QFETCH(QByteArray, format);
    QFETCH(QSize, source);
    QFETCH(QSize, fitted);
    const int w = source.width(), h = source.height();
    QImage image(source, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 2, Qt::red);
    // The right and lower parts take w - w / 2 and h - h / 2, so an odd size leaves no unpainted
    // strip: 1001 is split into 500 and 501.
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    painter.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    painter.end();

    const QImage got = thumbnail::decode_fitted(encode(image, format), QSize(750, 750));
    QCOMPARE(got.size(), fitted);
    // Three pixels in from the far edges, to mirror the 3 used at the near ones: a width of 750
    // ends at 749, so the point is at 746.
    const int right = fitted.width() - 4, bottom = fitted.height() - 4;
    const struct {
        int x, y;
        QColor colour;
    } corners[] = {
        {3, 3, Qt::red}, {right, 3, Qt::green}, {3, bottom, Qt::blue}, {right, bottom, Qt::yellow}};
    for (const auto& c : corners) {
        const QColor at = got.pixelColor(c.x, c.y);
        QVERIFY2(std::abs(at.red() - c.colour.red()) < 40 && std::abs(at.green() - c.colour.green()) < 40 &&
                     std::abs(at.blue() - c.colour.blue()) < 40,
                 qPrintable(QStringLiteral("(%1,%2) is %3").arg(c.x).arg(c.y).arg(at.name())));
    }
}

void ThumbnailTest::declared_size_limit_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    struct Case {
        const char* name;
        QByteArray format;
        int w, h;
        bool decodes;
    };
    // The limit is 100 here, so that both sides of it are cheap to build.
    for (const Case& c :
         {Case{"png at the limit", "png", 100, 100, true}, Case{"png wider", "png", 101, 40, false},
          Case{"png taller", "png", 40, 101, false}, Case{"bmp wider", "bmp", 101, 40, false},
          Case{"jpeg taller", "jpeg", 40, 101, false}, Case{"tiff both sides", "tiff", 101, 101, false}}) {
        QTest::newRow(c.name) << encode(halves(c.w, c.h), c.format) << c.decodes;
    }
    QTest::newRow("png wider inside icns") << icns_around(encode(halves(101, 40), "png")) << false;
    QTest::newRow("png at the limit inside icns") << icns_around(encode(halves(100, 100), "png")) << true;
    QTest::newRow("png wider inside ico") << ico_around(encode(halves(101, 40), "png"), 40) << false;
    QTest::newRow("png at the limit inside ico") << ico_around(encode(halves(100, 100), "png"), 100) << true;
    QTest::newRow("tga wider") << [] {
        QByteArray tga = fixture(QStringLiteral("halves.tga"));
        tga[12] = 101;  // width, little-endian
        return tga;
    }() << false;
}

void ThumbnailTest::declared_size_limit() {
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    // The same limit is passed to both decoding functions, since they have to agree on what they
    // refuse. A refused body gives a null image.
    QCOMPARE(!thumbnail::decode(body, label_size, 100).isNull(), decodes);
    QCOMPARE(!thumbnail::decode_fitted(body, QSize(750, 750), 100).isNull(), decodes);
}

void ThumbnailTest::bomb_refused_without_allocating_data() {
    QTest::addColumn<QByteArray>("bomb");
    const QByteArray png = white_png_bomb(30000);  // 112 MB of pixels even at one bit each
    QTest::newRow("png") << png;
    // This format cannot tell its size before decoding; the PNG inside it can.
    QTest::newRow("png inside icns") << icns_around(png);
    QTest::newRow("png inside ico") << ico_around(png);
    // Each within the side limit, but with far more pixels, or bytes per pixel, than decoding may take.
    QTest::newRow("16-bit png") << white_png_bomb(3000, true);
    QTest::newRow("16-bit png inside ico") << ico_around(white_png_bomb(3000, true));
    QTest::newRow("bmp header") << bmp_header(8192);
    QTest::newRow("gif screen") << gif_screen(8192);
    QTest::newRow("progressive jpeg") << progressive_jpeg_declaring(8192);
}

void ThumbnailTest::bomb_refused_without_allocating() {
    QFETCH(QByteArray, bomb);
    QVERIFY(!bomb.isEmpty());
    QVERIFY(bomb.size() < 1 << 20);
    QVERIFY(reset_peak_rss());
    const long before = peak_rss_kib();
    QVERIFY(thumbnail::decode(bomb, label_size).isNull());
    QVERIFY(thumbnail::decode_fitted(bomb, QSize(750, 750)).isNull());
    const long grown_kib = peak_rss_kib() - before;
    QVERIFY2(grown_kib < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown_kib)));
}

void ThumbnailTest::decoded_size_cap_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    const auto png = [](int w, int h, QImage::Format format) {
        QImage image(w, h, format);
        image.fill(Qt::white);
        return encode(image, "png");
    };
    const int side = 2048;  // 2048 by 2048 at 4 bytes per pixel fills the cap exactly
    QTest::newRow("8-bit png at the cap") << png(side, side, QImage::Format_RGB32) << true;
    QTest::newRow("8-bit png one row over") << png(side, side + 1, QImage::Format_RGB32) << false;
    // The same pixels at 16 bits per channel take twice the memory.
    QTest::newRow("16-bit png half the cap in pixels") << png(side, side / 2, QImage::Format_RGBA64) << true;
    QTest::newRow("16-bit png over") << png(side, side / 2 + 1, QImage::Format_RGBA64) << false;
    // A palette picture decodes to 32 bits all the same.
    QTest::newRow("1-bit png over") << png(side, side + 1, QImage::Format_Mono) << false;
    QTest::newRow("small progressive jpeg") << progressive_jpeg_declaring(32) << true;
}

void ThumbnailTest::decoded_size_cap() {
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QVERIFY(!body.isEmpty());
    QCOMPARE(!thumbnail::decode(body, label_size).isNull(), decodes);
    QCOMPARE(!thumbnail::decode_fitted(body, QSize(750, 750)).isNull(), decodes);
}

namespace {

// A picture file beside the test, readable by it: what an SVG that names it would draw.
QString picture_file() {
    static const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.save(path, "png");
    return path;
}

QByteArray svg_gzipped(const QByteArray& svg) {
    QByteArray out(int(svg.size()) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // gzip wrapper
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(svg.constData()));
    z.avail_in = uInt(svg.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

}  // namespace

void ThumbnailTest::documents_are_no_thumbnails_data() {
    QTest::addColumn<QByteArray>("body");
    const QString file = picture_file();
    QVERIFY(QFileInfo::exists(file));
    const QByteArray naming_a_file =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='32' "
        "height='32'><image width='32' height='32' xlink:href='" +
        file.toUtf8() + "'/></svg>";
    QTest::newRow("svg") << halves_svg();
    QTest::newRow("svg naming a local file") << naming_a_file;
    QTest::newRow("svg naming a device") << QByteArray(naming_a_file).replace(file.toUtf8(), "/dev/zero");
    QTest::newRow("gzipped svg") << svg_gzipped(halves_svg());
}

// An SVG names other resources, which Qt would read from anywhere, so none is taken for a thumbnail.
void ThumbnailTest::documents_are_no_thumbnails() {
    QFETCH(QByteArray, body);
    QVERIFY(thumbnail::decode(body, label_size).isNull());
    QVERIFY(thumbnail::decode_fitted(body, QSize(750, 750)).isNull());
}

void ThumbnailTest::fetch_outcomes_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("requests");

    const std::string png = encode(halves(), "png").toStdString();
    const std::size_t cap = mihuotong::config::thumbnail_max_body_bytes;
    std::string at_cap = png;
    at_cap.resize(cap, '\0');  // a PNG decoder stops at IEND and ignores what trails it
    const std::string over_cap = at_cap + '\0';
    const QString fixture_file = QStringLiteral(ACTIONS_FIXTURE_DIR "/halves.gif");

    // Sent without a declared length.
    const auto chunked = [](Answer a) {
        a.chunked = true;
        return a;
    };
    server.on("/img.png", Answer{200, png, "image/png"});
    server.on("/gone.png",
              Answer{404, "<!DOCTYPE html><html><body>404 Not Found</body></html>", "text/html"});
    server.on("/empty.png", Answer{200, "", "image/png"});
    server.on("/error-image.png", Answer{500, png, "image/png"});
    server.on("/at-cap", Answer{200, at_cap, "image/png"});
    server.on("/over-cap", Answer{200, over_cap, "image/png"});
    server.on("/at-cap-chunked", chunked(Answer{200, at_cap, "image/png"}));
    server.on("/over-cap-chunked", chunked(Answer{200, over_cap, "image/png"}));
    server.on("/to-file", test_support::redirect("file://" + fixture_file.toStdString()));
    server.on("/to-ftp",
              test_support::redirect("ftp://127.0.0.1:" + std::to_string(server.port()) + "/img.png"));
    // Chains of redirects ending at the image: five are followed, a sixth is one too many.
    for (int i = 1; i <= 6; ++i) {
        const std::string next = i == 1 ? "/img.png" : "/hop" + std::to_string(i - 1);
        server.on("/hop" + std::to_string(i), test_support::redirect(next));
    }

    auto url = [&](const char* path) { return QString::fromStdString(server.url(path)); };
    QTest::newRow("image") << url("/img.png") << Outcome::shown << 1;
    QTest::newRow("image with an error status") << url("/error-image.png") << Outcome::shown << 1;
    QTest::newRow("404 html page") << url("/gone.png") << Outcome::cleared << 1;
    QTest::newRow("empty body") << url("/empty.png") << Outcome::cleared << 1;
    QTest::newRow("body at the cap") << url("/at-cap") << Outcome::shown << 1;
    QTest::newRow("declared body over the cap") << url("/over-cap") << Outcome::failed << 1;
    QTest::newRow("chunked body at the cap") << url("/at-cap-chunked") << Outcome::shown << 1;
    QTest::newRow("chunked body over the cap") << url("/over-cap-chunked") << Outcome::failed << 1;
    QTest::newRow("five redirects") << url("/hop5") << Outcome::shown << 6;
    QTest::newRow("six redirects") << url("/hop6") << Outcome::failed << 6;
    QTest::newRow("redirect to file") << url("/to-file") << Outcome::failed << 1;
    QTest::newRow("redirect to ftp") << url("/to-ftp") << Outcome::failed << 1;
    QTest::newRow("file address") << QUrl::fromLocalFile(fixture_file).toString() << Outcome::failed << 0;
    QTest::newRow("ftp address") << QStringLiteral("ftp://127.0.0.1:%1/img.png").arg(server.port())
                                 << Outcome::failed << 0;
    QTest::newRow("closed port")
        << QStringLiteral("http://127.0.0.1:%1/img.png").arg(test_support::closed_port()) << Outcome::failed
        << 0;
    QTest::newRow("empty address") << QString() << Outcome::failed << 0;
    // It would send the user name and password to the host after the "@".
    QTest::newRow("user name before the host")
        << QStringLiteral("http://u.jd.com:pw@127.0.0.1:%1/img.png").arg(server.port()) << Outcome::failed
        << 0;
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/img.png") << Outcome::failed << 0;
}

void ThumbnailTest::fetch_outcomes() {
    QFETCH(QString, address);
    QFETCH(Outcome, outcome);
    QFETCH(int, requests);
    // The service is shared by all rows, so only the difference from this count belongs to the
    // fetch below.
    const int before = hits(server);
    const auto image = thumbnail::fetch(address, label_size);
    // The optional is tested before it is dereferenced; a null image inside it means the picture
    // is to be cleared, which is not a failure.
    const Outcome got = !image ? Outcome::failed : image->isNull() ? Outcome::cleared : Outcome::shown;
    QCOMPARE(int(got), int(outcome));
    QCOMPARE(hits(server) - before, requests);
    if (got == Outcome::shown) {
        QCOMPARE(image->size(), label_size);
    }
}

void ThumbnailTest::untrusted_certificate() {
    test_support::Certificates certificates;
    const test_support::TlsFiles self_signed = certificates.make("images");
    // Checked before the files are used: a certificate that could not be made would also make the
    // fetch fail, for the wrong reason.
    QVERIFY(certificates.ok());

    FakeService tls(self_signed);
    tls.on("/img.png", Answer{200, encode(halves(), "png").toStdString(), "image/png"});
    const auto image = thumbnail::fetch(QString::fromStdString(tls.url("/img.png")), label_size);
    QVERIFY(!image.has_value());
    // No request was recorded, so the connection ended during the TLS handshake and nothing of the
    // address was sent.
    QCOMPARE(hits(tls), 0);

    // The service itself answers a client that skips the check.
    httplib::SSLClient unchecked("127.0.0.1", tls.port());
    // The counter-check: the same service answers 200 once verification is off, so the failed
    // fetch above is due to the certificate and not to a dead service.
    unchecked.enable_server_certificate_verification(false);
    const auto answer = unchecked.Get("/img.png");
    QVERIFY(answer && answer->status == 200);
    QCOMPARE(hits(tls), 1);
}

void ThumbnailTest::address_sent_percent_encoded_data() {
    QTest::addColumn<QString>("path");     // as the service wrote it into the address
    QTest::addColumn<QByteArray>("sent");  // the request target that must reach the service
    QTest::addColumn<QString>("decoded");  // the path the service serves the image at
    QTest::newRow("space and chinese in the path")
        << QStringLiteral("/商品 图.png") << QByteArray("/%E5%95%86%E5%93%81%20%E5%9B%BE.png")
        << QStringLiteral("/商品 图.png");
    QTest::newRow("space only") << QStringLiteral("/thumb nail.png") << QByteArray("/thumb%20nail.png")
                                << QStringLiteral("/thumb nail.png");
    // What is encoded already goes as it is, not encoded twice.
    QTest::newRow("already encoded") << QStringLiteral("/%E5%9B%BE%20a.png")
                                     << QByteArray("/%E5%9B%BE%20a.png") << QStringLiteral("/图 a.png");
    // The query is encoded too and appears in the request target, but the service finds the image
    // by the path alone, hence the shorter third column.
    QTest::newRow("chinese in the query")
        << QStringLiteral("/q.png?名=值") << QByteArray("/q.png?%E5%90%8D=%E5%80%BC")
        << QStringLiteral("/q.png");
}

// libcurl refuses a raw space and would send raw bytes for Chinese: the image would not show and the previous
// one would stay.
void ThumbnailTest::address_sent_percent_encoded() {
    QFETCH(QString, path);
    QFETCH(QByteArray, sent);
    QFETCH(QString, decoded);
    // A service of its own for each row, so that the request list holds just what this fetch sent.
    FakeService service;
    service.on(decoded.toStdString(), Answer{200, encode(halves(), "png").toStdString(), "image/png"});
    const auto image = thumbnail::fetch(QString::fromStdString(service.base_url()) + path, label_size);
    const auto requests = service.requests();
    // Must hold before front() is called, and also shows that the address was not tried in a
    // second form.
    QCOMPARE(int(requests.size()), 1);
    // Compares the target as it came over the wire, before decoding; a double encoding would show
    // here as %25.
    QCOMPARE(QByteArray::fromStdString(requests.front().target), sent);
    QVERIFY(image.has_value());
    QCOMPARE(image->size(), label_size);
    QVERIFY(grey_at(*image, 8, 128) < 64);
}

namespace {

// A PNG of the halves picture whose text chunk, before the pixels, holds `n` PNG signatures.
QByteArray png_with_signatures_inside(int n) {
    const QByteArray png = encode(halves(), "png");
    std::string text("Comment");
    // A text chunk separates its keyword from the text with a zero byte. It is added as a
    // character because a zero at the end of a literal would be dropped.
    text += '\0';
    for (int i = 0; i < n; ++i) {
        text.append("\x89PNG\r\n\x1a\n", 8);
    }
    std::string chunk;
    append_chunk(chunk, "tEXt", text);
    // The signature has 8 bytes; the header chunk has 4 for the length, 4 for the type, 13 of data
    // and 4 for the CRC, together 25. The new chunk thus goes in at byte 33, between header and
    // pixels, where PNG allows it.
    const int after_header = 8 + 25;  // signature, then the header chunk
    return png.left(after_header) + QByteArray::fromStdString(chunk) + png.mid(after_header);
}

}  // namespace

void ThumbnailTest::signatures_searched_only_in_icon_containers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    // An image of its own declares its size; what its chunks hold is no image and is not searched.
    QTest::newRow("png with 65 signatures in a chunk") << png_with_signatures_inside(65) << true;
    QTest::newRow("png with 1000 signatures in a chunk") << png_with_signatures_inside(1000) << true;
    // An icon container's entries are images; one of them too large refuses the whole body.
    QTest::newRow("ico holding a huge png") << ico_around(white_png_bomb(9000), 0) << false;
    QTest::newRow("icns holding a huge png") << icns_around(white_png_bomb(9000)) << false;
    QTest::newRow("ico holding a small png") << ico_around(encode(halves(), "png"), 32) << true;
}

void ThumbnailTest::signatures_searched_only_in_icon_containers() {
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    const QImage image = thumbnail::decode(body, label_size);
    QCOMPARE(!image.isNull(), decodes);
    // A refused body gives a null image, which has no pixels to read.
    if (decodes) {
        QVERIFY(grey_at(image, 8, 128) < 64);
        QVERIFY(grey_at(image, 247, 128) > 192);
    }
}

QTEST_MAIN(ThumbnailTest)
#include "actions_thumbnail_test.moc"
