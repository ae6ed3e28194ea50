// The layout: the picture across the top; below it, on the left, the platform label, the name, the prices,
// the sales tip and the shop; on the right the QR code of the purchase link with its caption.
#include <QColorSpace>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "getdata/share_text.h"
#include "poster.h"
#include "qrsymbol/qrsymbol.h"

namespace poster {

namespace {

using getdata::field_at;

constexpr int margin = 40;
constexpr int column_gap = 30;
constexpr int text_top = picture_side + 40;
constexpr int name_lines = 3;
// A text is cut to this many characters before it is laid out: far more than any line holds, and a name of
// a megabyte costs no more than one of a line.
constexpr int longest_text = 300;

const QColor ink(0x22, 0x22, 0x22);
const QColor grey(0x88, 0x88, 0x88);
const QColor price_red(0xE4, 0x39, 0x3C);
const QColor fallback_background(0xF2, 0xF3, 0xF5);
const QColor fallback_ink(0xB8, 0xBD, 0xC6);

struct Sizes {
    static constexpr int label = 26;
    static constexpr int name = 32;
    static constexpr int price = 60;
    static constexpr int smallest_price = 24;
    static constexpr int detail = 28;
    static constexpr int caption = 26;
    static constexpr int fallback_label = 120;
};

// Characters that change the direction of the text around them (embeddings, overrides, isolates, marks): a
// shop named "U+202E evil U+202C" would be drawn "live". The names are drawn in the order they are written.
bool is_bidi_control(uint cp) {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
           cp == 0x061C;
}

// A field's text for drawing: none when absent; control characters (a newline in a name) as spaces; bidi
// controls, and characters that no font here draws (an emoji without an emoji font), left out rather than
// drawn as boxes.
std::optional<QString> text_of(const getdata::Field& f) {
    if (f.absent()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(getdata::field_text(f)).left(longest_text);
    QString shown;
    shown.reserve(text.size());
    for (const uint cp : text.toUcs4()) {
        if (QChar::category(cp) == QChar::Other_Control) {
            shown += QLatin1Char(' ');
        } else if (!is_bidi_control(cp) && (QChar::isSpace(cp) || drawable(cp))) {
            shown += QString::fromUcs4(&cp, 1);
        }
    }
    return shown;
}

QString price_text(double value) {
    return QStringLiteral("¥") + QString::fromStdString(getdata::decimal_text(value));
}

class Canvas {
  public:
    Canvas(QImage& image, QString family) : painter_(&image), family_(std::move(family)) {
        painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                QPainter::SmoothPixmapTransform);
    }

    QFont font(int pixels, bool bold = false, bool struck = false) const {
        QFont f(family_);
        f.setPixelSize(pixels);
        f.setBold(bold);
        f.setStrikeOut(struck);
        return f;
    }

    // One line at (x, y) cut with "…" to `width`; the height it took.
    int line(const QString& text, const QFont& font, const QColor& colour, int x, int y, int width) {
        const QFontMetrics metrics(font);
        painter_.setFont(font);
        painter_.setPen(colour);
        painter_.drawText(x, y + metrics.ascent(), metrics.elidedText(text, Qt::ElideRight, width));
        return metrics.height();
    }

    // Wrapped to `width` on at most `max_lines` lines, the last one cut with "…" when more is left.
    int wrapped(const QString& text, const QFont& font, const QColor& colour, int x, int y, int width,
                int max_lines) {
        int used = 0;
        for (const QString& l : wrap(text, font, width, max_lines)) {
            used += line(l, font, colour, x, y + used, width);
        }
        return used;
    }

    // The platform label in white on a red tag.
    int tag(const QString& text, int x, int y, int width) {
        const QFont f = font(Sizes::label, true);
        const QFontMetrics metrics(f);
        const int padding = 12;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, width - 2 * padding);
        const QRect box(x, y, metrics.horizontalAdvance(shown) + 2 * padding, metrics.height() + 8);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter_.fillPath(path, price_red);
        line(shown, f, Qt::white, x + padding, y + 4, width);
        return box.height();
    }

    // The price as large as fits the width, down to a floor below which it is cut instead.
    int price(const QString& text, int x, int y, int width) {
        int pixels = Sizes::price;
        while (pixels > Sizes::smallest_price &&
               QFontMetrics(font(pixels, true)).horizontalAdvance(text) > width) {
            pixels -= 4;
        }
        return line(text, font(pixels, true), price_red, x, y, width);
    }

    void picture(const QImage& picture) {
        const QRect area(0, 0, picture_side, picture_side);
        painter_.drawImage(area.center() - picture.rect().center(), picture);
    }

    // The plain background of a row whose picture cannot be had, with the platform label in its middle.
    void picture_fallback(const std::optional<QString>& label) {
        const QRect area(0, 0, picture_side, picture_side);
        painter_.fillRect(area, fallback_background);
        if (label) {
            const QFont f = font(Sizes::fallback_label, true);
            painter_.setFont(f);
            painter_.setPen(fallback_ink);
            const QString shown =
                QFontMetrics(f).elidedText(*label, Qt::ElideRight, picture_side - 2 * margin);
            painter_.drawText(area, Qt::AlignCenter, shown);
        }
    }

    // Dark modules on the poster's white, `module` pixels each, the quiet zone included in (x, y).
    void qr(const qrsymbol::Matrix& m, int module, int x, int y) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        for (int row = 0; row < m.side(); ++row) {
            for (int column = 0; column < m.side(); ++column) {
                if (m.dark(column, row)) {
                    painter_.fillRect(x + column * module, y + row * module, module, module, Qt::black);
                }
            }
        }
        painter_.setRenderHint(QPainter::Antialiasing, true);
    }

  private:
    static QStringList wrap(const QString& text, const QFont& font, int width, int max_lines) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            if (lines.size() == max_lines - 1) {
                // Whatever is left goes on the last line, cut where it no longer fits.
                lines << QFontMetrics(font).elidedText(text.mid(l.textStart()), Qt::ElideRight, width);
                break;
            }
            lines << text.mid(l.textStart(), l.textLength());
        }
        layout.endLayout();
        return lines;
    }

    QPainter painter_;
    QString family_;
};

// Modules this many pixels wide make the symbol with its quiet zone at least min_qr_side across.
int module_pixels_for(const qrsymbol::Matrix& m) {
    return (min_qr_side + m.side() - 1) / m.side();
}

Drawn failed(std::string why) {
    return {QImage(), std::move(why)};
}

// Each thread draws into an image of its own that outlives the poster: a fresh 4 MB image every time costs
// more in page faults than the drawing itself. One that a caller still holds from the previous poster is not
// drawn over, since Qt copies a shared image before it is painted on.
QImage& reused_image() {
    thread_local QImage image;
    if (image.size() != QSize(width, height)) {
        image = QImage(width, height, QImage::Format_RGB32);
        image.setColorSpace(QColorSpace::SRgb);
    }
    return image;
}

// The QR code at the right below the picture, its caption under it; where its left edge is.
int paint_qr(Canvas& canvas, const qrsymbol::Matrix& m) {
    const int module = module_pixels_for(m);
    const int side = m.side() * module;
    const int x = width - margin - side;
    canvas.qr(m, module, x, text_top);
    const QFont caption = canvas.font(Sizes::caption);
    const QString scan = QStringLiteral("扫码购买");
    const int caption_width = QFontMetrics(caption).horizontalAdvance(scan);
    canvas.line(scan, caption, ink, x + (side - caption_width) / 2, text_top + side + 8, side);
    return x;
}

// The text column left of the QR code, `column` wide: each line only when the row has its field.
void paint_details(Canvas& canvas, const getdata::ProductRow& row, const std::optional<QString>& label,
                   int column) {
    const int x = margin;
    int y = text_top;
    if (label) {
        y += canvas.tag(*label, x, y, column) + 16;
    }
    if (const auto name = text_of(field_at(row, getdata::col_goods_name))) {
        y += canvas.wrapped(*name, canvas.font(Sizes::name), ink, x, y, column, name_lines) + 16;
    }
    if (const auto price = getdata::price_value(field_at(row, getdata::col_price))) {
        y += canvas.price(price_text(*price), x, y, column) + 4;
    }
    if (const auto market = getdata::higher_market_price(row)) {
        y +=
            canvas.line(price_text(*market), canvas.font(Sizes::detail, false, true), grey, x, y, column) + 8;
    }
    if (const auto tip = getdata::shown_sales_tip(row)) {
        const QString text = QString::fromStdString(*tip).left(longest_text);
        y += canvas.line(text, canvas.font(Sizes::detail), grey, x, y, column) + 8;
    }
    if (const auto shop = text_of(field_at(row, getdata::col_shop_name))) {
        canvas.line(QStringLiteral("店铺：") + *shop, canvas.font(Sizes::detail), grey, x, y, column);
    }
}

// Everything onto `image`; the painter has ended when this returns (a copy of an image being painted on would
// be a deep one).
void paint(QImage& image, const QString& family, const getdata::ProductRow& row, const QImage& picture,
           const qrsymbol::Matrix& code) {
    image.fill(Qt::white);
    Canvas canvas(image, family);
    const std::optional<QString> label = text_of(field_at(row, getdata::col_platform));
    if (picture.isNull()) {
        canvas.picture_fallback(label);
    } else {
        canvas.picture(picture);
    }
    const int qr_x = paint_qr(canvas, code);
    paint_details(canvas, row, label, qr_x - column_gap - margin);
}

}  // namespace

Drawn draw(const getdata::ProductRow& row, const QImage& picture) {
    const getdata::Field& link = field_at(row, getdata::col_purchase_link);
    if (link.absent() || getdata::field_text(link).empty()) {
        return failed("这个商品没有购买链接，无法生成海报");
    }
    const qrsymbol::Encoded code = qrsymbol::encode(getdata::field_text(link));
    if (!code.matrix) {
        return failed("购买链接无法生成二维码：" + qrsymbol::failure_text(code.failure));
    }
    const QString family = chinese_family();
    if (family.isEmpty()) {
        return failed("系统中没有找到能显示中文的字体（如 fonts-wqy-microhei），无法生成海报");
    }
    QImage& image = reused_image();
    if (image.isNull()) {
        return failed("内存不足，无法生成海报");
    }
    paint(image, family, row, picture, *code.matrix);
    return {image, {}};
}

}  // namespace poster
