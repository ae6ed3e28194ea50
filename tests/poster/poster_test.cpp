// The poster, drawn offscreen in the C locale: its geometry and colours, the QR code module by module against
// the QR button's symbol and read back by zbarimg, the Chinese read back by OCR (boxes would read as
// nothing), the lines that depend on the row, the picture or its stand-in, the file written whole, and
// drawing on several threads at once.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "fake_service.h"
#include "getdata/product_row.h"
#include "poster/poster.h"
#include "qr_read.h"
#include "qrsymbol/qrsymbol.h"
#include "sample_row.h"

using getdata::Field;
using getdata::ProductRow;

Q_DECLARE_METATYPE(getdata::ProductRow)

namespace {

const std::string& jd_link = test_support::sample_link;
const QColor picture_green(0x2E, 0x8B, 0x57);

ProductRow full_row(const std::string& purchase_link = jd_link) {
    return test_support::sample_row_with(getdata::col_purchase_link, Field::text(purchase_link));
}

ProductRow with(int column, Field f, ProductRow row = full_row()) {
    return test_support::sample_row_with(column, std::move(f), std::move(row));
}

// A thumbnail of one colour, already fitted into the picture area: 750 by 375, as a wide picture gives.
QImage wide_picture() {
    QImage picture(poster::picture_side, poster::picture_side / 2, QImage::Format_RGB32);
    picture.fill(picture_green);
    return picture;
}

// A picture of that colour as an image file's bytes, as a service serves it.
std::string green_file(const QSize& size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(picture_green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

QImage drawn(const ProductRow& row, const QImage& picture = wide_picture()) {
    const poster::Drawn d = poster::draw(row, picture);
    if (d.image.isNull()) {
        qWarning("not drawn: %s", d.failure.c_str());
    }
    return d.image;
}

bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::filesystem::path saved(const QImage& image, const QTemporaryDir& dir, const char* name) {
    const std::filesystem::path path = dir.filePath(QString::fromLatin1(name)).toStdString();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && poster::write_png(image, f);
    if (f != nullptr) {
        std::fclose(f);
    }
    if (!ok) {
        qWarning("cannot write %s", path.c_str());
    }
    return path;
}

// What an OCR engine reads in the picture, white space removed: Chinese that came out as boxes reads as
// nothing of the kind.
QString read_text(const std::filesystem::path& png) {
    const test_support::Outcome o =
        test_support::run(TESSERACT_PATH, {png.string(), "-", "-l", "chi_sim"}, 120);
    QString text = QString::fromStdString(o.out);
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The smallest rectangle around the dark pixels of the QR code, found from its top left finder pattern: the
// symbol sits right of the text column, its quiet zone and a gap above the caption below it.
QRect dark_box(const QImage& image, const QRect& area) {
    int left = area.right(), top = area.bottom(), right = area.left(), bottom = area.top();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The dark pixels of the QR code: the rightmost block of dark columns below the picture (the text column
// ends well left of the quiet zone), cut off above the caption, which follows after a gap of at least the
// quiet zone.
QRect qr_area(const QImage& image) {
    const int top = poster::picture_side;
    const auto dark_in = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    return true;
                }
            }
        }
        return false;
    };
    const int bottom = image.height() - 1;
    int right = image.width() - 1;
    while (right > 0 && !dark_in(right, right, top, bottom)) {
        --right;
    }
    int left = right;
    for (int x = right - 1, gap = 0; x >= 0 && gap <= 16; --x) {
        gap = dark_in(x, x, top, bottom) ? 0 : gap + 1;
        left = gap == 0 ? x : left;
    }
    int first = -1, last = -1;
    for (int y = top; y <= bottom; ++y) {
        if (dark_in(left, right, y, y)) {
            first = first < 0 ? y : first;
            last = y;
        } else if (first >= 0 && y - last > 12) {
            break;
        }
    }
    return dark_box(image, QRect(QPoint(left, first), QPoint(right, last)));
}

int files_in(const QString& dir) {
    return int(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size());
}

// The PNG header's colour type and whether an sRGB chunk precedes the pixels.
struct PngFacts {
    int colour_type = -1;
    bool srgb = false;
};
PngFacts png_facts(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PngFacts facts;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        const std::size_t length =
            (std::size_t(u(at)) << 24) | (u(at + 1) << 16) | (u(at + 2) << 8) | u(at + 3);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IHDR") {
            facts.colour_type = u(at + 8 + 9);
        } else if (type == "sRGB") {
            facts.srgb = true;
        } else if (type == "IDAT") {
            break;
        }
        at += 12 + length;
    }
    return facts;
}

}  // namespace

class PosterTest : public QObject {
    Q_OBJECT

  private slots:
    void chinese_font_found();
    void geometry_and_colours();
    void qr_code_is_the_qr_buttons_symbol_data();
    void qr_code_is_the_qr_buttons_symbol();
    void chinese_read_back();
    void chinese_drawn_not_boxes();
    void lines_that_depend_on_the_row_data();
    void lines_that_depend_on_the_row();
    void long_name_cut_after_three_lines();
    void picture_stand_in_data();
    void picture_stand_in();
    void no_poster_data();
    void no_poster();
    void picture_fetched_within_the_preview_limits();
    void file_written_whole();
    void failing_write_leaves_nothing();
    void drawn_on_several_threads();
    void drawn_in_logical_order_without_boxes_data();
    void drawn_in_logical_order_without_boxes();
    void emoji_drawn_by_a_font_that_has_it();
    void full_disk_said_in_chinese_only();
};

void PosterTest::chinese_font_found() {
    // The C locale of this test names no language: the family comes from fontconfig's answer for Chinese.
    QCOMPARE(qgetenv("LC_ALL"), QByteArray("C"));
    const QString family = poster::chinese_family();
    QVERIFY(!family.isEmpty());
    QVERIFY2(QFontMetrics(QFont(family)).inFontUcs4(0x626B), qPrintable(family));  // 扫
}

void PosterTest::geometry_and_colours() {
    const QImage image = drawn(full_row());
    QCOMPARE(image.size(), QSize(750, 1334));
    QVERIFY(!image.hasAlphaChannel());
    // The picture fitted in the middle of the top square, white bands above and below it.
    QVERIFY(near(image.pixelColor(375, 375), picture_green));
    QVERIFY(near(image.pixelColor(10, 190), picture_green));
    QVERIFY(near(image.pixelColor(375, 150), Qt::white));
    QVERIFY(near(image.pixelColor(375, 600), Qt::white));
    // White around the text.
    QVERIFY(near(image.pixelColor(5, 1330), Qt::white));
    QVERIFY(near(image.pixelColor(745, 760), Qt::white));
    // The price in red somewhere in the text column.
    bool red = false;
    for (int y = poster::picture_side; y < image.height() && !red; ++y) {
        for (int x = 0; x < poster::width / 2 && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
    }
    QVERIFY(red);

    const QTemporaryDir dir;
    const PngFacts facts = png_facts(saved(image, dir, "p.png"));
    QCOMPARE(facts.colour_type, 2);  // RGB, no alpha
    QVERIFY(facts.srgb);
}

void PosterTest::qr_code_is_the_qr_buttons_symbol_data() {
    QTest::addColumn<QString>("purchase_link");
    QTest::newRow("short link") << QString::fromStdString(jd_link);
    QTest::newRow("long link with chinese")
        << QStringLiteral("https://mobile.yangkeduo.com/goods.html?goods_id=9&名称=杯子&p=") +
               QString(160, QLatin1Char('x'));
    QTest::newRow("very long link") << QStringLiteral("https://item.example.cn/") +
                                           QString(1800, QLatin1Char('a'));
}

// Module by module the symbol that the QR button draws for the link (same version, level and mask), each
// module a whole number of pixels, the whole with its quiet zone at least 240 pixels, and zbarimg reads the
// exact link.
void PosterTest::qr_code_is_the_qr_buttons_symbol() {
    QFETCH(QString, purchase_link);
    const std::string bytes = purchase_link.toStdString();
    const QImage image = drawn(full_row(bytes));
    QVERIFY(!image.isNull());
    const qrsymbol::Encoded code = qrsymbol::encode(bytes);
    QVERIFY(code.matrix);
    const qrsymbol::Matrix& m = *code.matrix;

    const QRect box = qr_area(image);
    QCOMPARE(box.width(), box.height());
    QCOMPARE(box.width() % m.width, 0);
    const int module = box.width() / m.width;
    QVERIFY2(m.side() * module >= poster::min_qr_side, qPrintable(QString::number(m.side() * module)));
    for (int y = 0; y < m.width; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const bool dark = qGray(image.pixel(box.left() + x * module + module / 2,
                                                box.top() + y * module + module / 2)) < 128;
            QVERIFY2(dark == m.dark(x + qrsymbol::quiet_zone_modules, y + qrsymbol::quiet_zone_modules),
                     qPrintable(QStringLiteral("module %1,%2").arg(x).arg(y)));
        }
    }
    // The quiet zone: nothing dark within four modules around the symbol.
    const QRect quiet = box.adjusted(-4 * module, -4 * module, 4 * module, 4 * module);
    QVERIFY(quiet.right() < poster::width && quiet.top() >= poster::picture_side);
    QCOMPARE(dark_box(image, quiet), box);

    const QTemporaryDir dir;
    QCOMPARE(qr_read::scan(saved(image, dir, "p.png")), bytes);
}

void PosterTest::chinese_read_back() {
    const QTemporaryDir dir;
    const std::filesystem::path png = saved(drawn(full_row()), dir, "p.png");
    const QString text = read_text(png);
    // Words that this engine reads reliably in every part of the poster; the prices are checked by colour.
    for (const QString& expected : {QStringLiteral("扫码购买"), QStringLiteral("荣耀"),
                                    QStringLiteral("店铺"), QStringLiteral("手机")}) {
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
    }
}

void PosterTest::chinese_drawn_not_boxes() {
    // Every Chinese character of the poster, each drawn alone in a family without falling back to another:
    // a family that lacks them draws the same box for each, or nothing.
    const QString characters = QStringLiteral("京东荣耀专卖店手机月销万扫码购买店铺");
    QStringList families{poster::chinese_family()};
    const QString second = qEnvironmentVariable("POSTER_TEST_SECOND_CJK_FAMILY");
    if (!second.isEmpty()) {
        QVERIFY2(QFontDatabase().families().contains(second),
                 qPrintable(second + QStringLiteral(" not offered")));
        families.append(second);
    }
    for (const QString& family : families) {
        QFont font(family);
        font.setPixelSize(40);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QFontMetrics metrics(font);
        QList<QImage> drawn_characters;
        for (const QChar c : characters) {
            QVERIFY2(metrics.inFontUcs4(c.unicode()), qPrintable(family + QStringLiteral(" lacks ") + c));
            QImage glyph(48, 48, QImage::Format_Grayscale8);
            glyph.fill(Qt::white);
            QPainter painter(&glyph);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(glyph.rect(), Qt::AlignCenter, QString(c));
            painter.end();
            int dark = 0;
            for (int y = 0; y < glyph.height(); ++y) {
                for (int x = 0; x < glyph.width(); ++x) {
                    dark += qGray(glyph.pixel(x, y)) < 128 ? 1 : 0;
                }
            }
            QVERIFY2(dark > 20, qPrintable(family + QStringLiteral(": nothing drawn for ") + c));
            if (!drawn_characters.contains(glyph)) {
                drawn_characters.append(glyph);
            }
        }
        // 店 occurs twice in the list: every other character looks like no other.
        QCOMPARE(drawn_characters.size(), characters.size() - 1);
    }
    // And the poster itself is made with the family that fontconfig chose.
    QVERIFY(!drawn(full_row()).isNull());
}

void PosterTest::lines_that_depend_on_the_row_data() {
    QTest::addColumn<ProductRow>("a");
    QTest::addColumn<ProductRow>("b");
    QTest::addColumn<bool>("same");
    using namespace getdata;
    const ProductRow no_market = with(col_market_price, Field());
    const ProductRow no_tip = with(col_sales_tip, Field());
    QTest::newRow("market price lower is not shown")
        << with(col_market_price, Field::real(2000)) << no_market << true;
    QTest::newRow("market price equal is not shown")
        << with(col_market_price, Field::real(2390.99)) << no_market << true;
    QTest::newRow("market price higher is shown") << full_row() << no_market << false;
    QTest::newRow("empty sales tip is not shown") << with(col_sales_tip, Field::text("")) << no_tip << true;
    QTest::newRow("sales tip None is not shown")
        << with(col_sales_tip, Field::text("None")) << no_tip << true;
    QTest::newRow("sales tip is shown") << full_row() << no_tip << false;
    QTest::newRow("shop is shown") << full_row() << with(col_shop_name, Field()) << false;
}

void PosterTest::lines_that_depend_on_the_row() {
    QFETCH(ProductRow, a);
    QFETCH(ProductRow, b);
    QFETCH(bool, same);
    const QImage first = drawn(a), second = drawn(b);
    QVERIFY(!first.isNull() && !second.isNull());
    QCOMPARE(first == second, same);
}

// However long the name, what is drawn is the same three lines, the last one cut: a fourth line would push
// everything below it down, and a longer name would change the picture.
void PosterTest::long_name_cut_after_three_lines() {
    const QString name = QStringLiteral("超长的商品名称").repeated(12);
    const QImage three_lines = drawn(with(getdata::col_goods_name, Field::text(name.toStdString())));
    const QImage longer = drawn(with(getdata::col_goods_name, Field::text((name + name).toStdString())));
    QVERIFY(!three_lines.isNull());
    QCOMPARE(three_lines, longer);
    const QImage huge = drawn(with(getdata::col_goods_name, Field::text(std::string(1 << 20, 'x'))));
    QVERIFY(!huge.isNull());
    QVERIFY(three_lines != drawn(with(getdata::col_goods_name, Field::text("短名"))));
}

void PosterTest::picture_stand_in_data() {
    QTest::addColumn<ProductRow>("row");
    QTest::addColumn<bool>("label_shown");
    QTest::newRow("with platform label") << full_row() << true;
    QTest::newRow("without platform label") << with(getdata::col_platform, Field()) << false;
}

// Without a picture the top square is a plain background, with the platform label in its middle.
void PosterTest::picture_stand_in() {
    QFETCH(ProductRow, row);
    QFETCH(bool, label_shown);
    const QImage image = drawn(row, QImage());
    QVERIFY(!image.isNull());
    const QColor background = image.pixelColor(5, 5);
    QVERIFY(!near(background, Qt::white, 4));
    QVERIFY(near(image.pixelColor(745, 745), background, 0));
    int ink = 0;
    for (int y = 300; y < 450; ++y) {
        for (int x = 200; x < 550; ++x) {
            ink += image.pixelColor(x, y) != background ? 1 : 0;
        }
    }
    QCOMPARE(ink > 1000, label_shown);
}

void PosterTest::no_poster_data() {
    QTest::addColumn<ProductRow>("row");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no link") << with(getdata::col_purchase_link, Field()) << QStringLiteral("没有购买链接");
    QTest::newRow("empty link") << with(getdata::col_purchase_link, Field::text(""))
                                << QStringLiteral("没有购买链接");
    QTest::newRow("link too long for any symbol")
        << full_row("https://x.cn/" + std::string(3000, 'a')) << QStringLiteral("二维码装不下");
    QTest::newRow("placeholder row") << ProductRow{} << QStringLiteral("没有购买链接");
}

void PosterTest::no_poster() {
    QFETCH(ProductRow, row);
    QFETCH(QString, reason);
    const poster::Drawn d = poster::draw(row, wide_picture());
    QVERIFY(d.image.isNull());
    QVERIFY2(QString::fromStdString(d.failure).contains(reason), d.failure.c_str());

    const QTemporaryDir dir;
    const std::optional<std::string> why =
        poster::write(row, dir.filePath(QStringLiteral("p.png")).toStdString());
    QCOMPARE(why, std::optional<std::string>(d.failure));
    QCOMPARE(files_in(dir.path()), 0);
}

void PosterTest::picture_fetched_within_the_preview_limits() {
    test_support::FakeService server;
    server.on("/wide.jpg", test_support::Answer{200, green_file(QSize(1600, 800), "JPEG"), "image/jpeg"});
    server.on("/gone.png", test_support::Answer{404, "<html>404</html>", "text/html"});

    const auto picture = [](const std::string& address) {
        return poster::picture_of(with(getdata::col_thumbnail, Field::text(address)));
    };
    const QImage fitted = picture(server.url("/wide.jpg"));
    QCOMPARE(fitted.size(), QSize(750, 375));
    QVERIFY(near(fitted.pixelColor(375, 187), picture_green));
    QVERIFY(picture(server.url("/gone.png")).isNull());
    const std::size_t requests = server.requests().size();
    QVERIFY(picture("file:///etc/hostname").isNull());
    QVERIFY(picture("javascript:alert(1)").isNull());
    QVERIFY(poster::picture_of(with(getdata::col_thumbnail, Field())).isNull());
    QCOMPARE(server.requests().size(), requests);
}

void PosterTest::file_written_whole() {
    test_support::FakeService server;
    server.on("/t.png", test_support::Answer{200, green_file(QSize(400, 400), "PNG"), "image/png"});

    const QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("海报.png")).toStdString();
    QCOMPARE(poster::write(with(getdata::col_thumbnail, Field::text(server.url("/t.png"))), path),
             std::nullopt);
    QCOMPARE(files_in(dir.path()), 1);
    QImageReader reader(QString::fromStdString(path));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(750, 1334));
    // A square picture fills the whole top square.
    QVERIFY(near(image.pixelColor(3, 3), picture_green));
    QVERIFY(near(image.pixelColor(746, 746), picture_green));
    QCOMPARE(qr_read::scan(path), jd_link);
}

// A write that fails midway (the process's file size limit, hit after the first bytes) leaves no file and no
// temporary one, and the reason says why; an old file of that name stays as it was.
void PosterTest::failing_write_leaves_nothing() {
    const QTemporaryDir dir;
    const std::string missing = dir.filePath(QStringLiteral("nowhere/p.png")).toStdString();
    const std::optional<std::string> no_dir = poster::write(full_row(), missing);
    QVERIFY(no_dir);
    QVERIFY2(no_dir->find("文件或目录不存在") != std::string::npos, no_dir->c_str());

    const std::string path = dir.filePath(QStringLiteral("p.png")).toStdString();
    std::ofstream(path) << "the old poster";
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::optional<std::string> why = poster::write(full_row(), path);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, SIG_DFL);
    QVERIFY(why);
    QVERIFY2(why->find("无法写入文件") == 0 && why->find("文件超过了允许的大小") != std::string::npos,
             why->c_str());
    QCOMPARE(files_in(dir.path()), 1);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    QCOMPARE(text, std::string("the old poster"));
}

// The window draws on a worker thread and the command line on several: each thread gets the same picture.
void PosterTest::drawn_in_logical_order_without_boxes_data() {
    QTest::addColumn<ProductRow>("row");
    QTest::addColumn<ProductRow>("as");  // the row whose poster it must be, pixel for pixel
    const int shop = getdata::col_shop_name;
    const int name = getdata::col_goods_name;
    QTest::newRow("override in the shop") << with(shop, Field::text("\u202E"
                                                                    "evil"
                                                                    "\u202C"))
                                          << with(shop, Field::text("evil"));
    QTest::newRow("isolate and marks in the name")
        << with(name, Field::text("\u2067手机\u200F abc\u2069\u200E")) << with(name, Field::text("手机 abc"));
    // An emoji that no font here has (🥺): left out, not drawn as a box.
    if (!poster::drawable(0x1F97A)) {
        QTest::newRow("emoji no font has")
            << with(name, Field::text("手机\U0001F97A耳机")) << with(name, Field::text("手机耳机"));
    }
}

// An emoji that a font behind the Chinese one has (DejaVu Sans has 😀) is drawn with it.
void PosterTest::emoji_drawn_by_a_font_that_has_it() {
    if (!poster::drawable(0x1F600)) {
        QSKIP("no font here has U+1F600");
    }
    const int name = getdata::col_goods_name;
    QVERIFY(drawn(with(name, Field::text("手机\U0001F600耳机"))) !=
            drawn(with(name, Field::text("手机耳机"))));
}

void PosterTest::drawn_in_logical_order_without_boxes() {
    QFETCH(ProductRow, row);
    QFETCH(ProductRow, as);
    const QImage got = drawn(row);
    QVERIFY(!got.isNull());
    QVERIFY(got == drawn(as));
    QVERIFY(got != drawn(full_row()));  // the text in question is drawn at all
}

// A disk that is full: the reason says so in Chinese, and libpng's English text reaches no one.
void PosterTest::full_disk_said_in_chinese_only() {
    std::FILE* capture = std::tmpfile();
    QVERIFY(capture != nullptr);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    const std::optional<std::string> why = poster::write(full_row(), "/dev/full");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string printed(4096, '\0');
    std::rewind(capture);
    printed.resize(std::fread(printed.data(), 1, printed.size(), capture));
    std::fclose(capture);
    QVERIFY(why);
    QCOMPARE(QString::fromStdString(*why), QStringLiteral("无法写入文件“/dev/full”：磁盘空间不足"));
    QVERIFY2(printed.find("libpng") == std::string::npos, printed.c_str());
}

void PosterTest::drawn_on_several_threads() {
    const QImage expected = drawn(full_row());
    std::vector<QImage> images(4);
    std::vector<std::thread> threads;
    for (auto& image : images) {
        threads.emplace_back([&image] {
            for (int i = 0; i < 3; ++i) {
                image = poster::draw(full_row(), wide_picture()).image;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const QImage& image : images) {
        QCOMPARE(image, expected);
    }
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    PosterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "poster_test.moc"
