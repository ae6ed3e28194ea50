#include "thumbnails.h"

#include <gd.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "rng.h"

namespace mihuotong::service {
namespace {

struct ImageDeleter {
    void operator()(gdImage* im) const { gdImageDestroy(im); }
};
using ImagePtr = std::unique_ptr<gdImage, ImageDeleter>;

std::string encode(gdImagePtr im, ImageFormat format) {
    int size = 0;
    void* data = nullptr;
    switch (format) {
        case ImageFormat::png:
            data = gdImagePngPtrEx(im, &size, 1);
            break;
        case ImageFormat::jpeg:
            data = gdImageJpegPtr(im, &size, 85);
            break;
        case ImageFormat::webp:
            data = gdImageWebpPtrEx(im, &size, 60);
            break;
        case ImageFormat::gif:
            data = gdImageGifPtr(im, &size);
            break;
    }
    std::string out;
    if (data != nullptr && size > 0) {
        out.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    // The buffer was allocated by libgd, so it must go back through gdFree, and only after its
    // bytes are copied.
    gdFree(data);
    return out;
}

// A drawing is a few filled shapes on a 100×100 grid, in the drawing's colour or in a light accent.
struct Shape {
    enum Kind { rect, ellipse, polygon } kind;
    bool accent;
    std::vector<int> v;  // rect: x0 y0 x1 y1; ellipse: cx cy w h; polygon: x y pairs
};
using Drawing = std::vector<Shape>;

const Drawing& drawing_of(Goods goods) {
    using S = Shape;
    static const Drawing drawings[] = {
        // clothing: a T-shirt
        {{S::polygon, false, {30, 10, 42, 10, 50, 18, 58, 10, 70, 10, 95, 30, 84,
                              46, 74, 40, 74, 92, 26, 92, 26, 40, 16, 46, 5,  30}}},
        // shoes: a trainer with a light sole
        {{S::polygon, false, {8, 50, 36, 50, 52, 34, 62, 38, 62, 56, 94, 64, 94, 80, 8, 80}},
         {S::rect, true, {8, 80, 94, 88}},
         {S::rect, true, {40, 46, 48, 50}}},
        // bags: a backpack with its handle and pocket
        {{S::ellipse, false, {50, 26, 36, 30}},
         {S::ellipse, true, {50, 26, 20, 18}},
         {S::rect, false, {22, 26, 78, 92}},
         {S::rect, true, {32, 60, 68, 80}}},
        // beauty: a lipstick
        {{S::rect, false, {36, 56, 64, 94}},
         {S::rect, true, {40, 36, 60, 56}},
         {S::polygon, false, {40, 36, 60, 20, 60, 36}}},
        // food and drink: a mug
        {{S::ellipse, false, {74, 60, 32, 34}},
         {S::ellipse, true, {74, 60, 16, 18}},
         {S::rect, false, {18, 32, 70, 90}},
         {S::rect, true, {18, 26, 70, 32}}},
        // baby: a feeding bottle
        {{S::polygon, false, {42, 30, 46, 10, 54, 10, 58, 30}},
         {S::rect, true, {32, 28, 68, 40}},
         {S::rect, false, {34, 40, 66, 94}},
         {S::rect, true, {40, 56, 50, 59}},
         {S::rect, true, {40, 68, 50, 71}}},
        // pets: a paw
        {{S::ellipse, false, {50, 68, 46, 38}},
         {S::ellipse, false, {24, 40, 16, 22}},
         {S::ellipse, false, {40, 24, 16, 22}},
         {S::ellipse, false, {60, 24, 16, 22}},
         {S::ellipse, false, {76, 40, 16, 22}}},
        // home and kitchen: a pot with its lid
        {{S::rect, false, {18, 46, 82, 86}},
         {S::ellipse, false, {50, 44, 72, 16}},
         {S::rect, false, {44, 28, 56, 38}},
         {S::rect, false, {6, 52, 18, 58}},
         {S::rect, false, {82, 52, 94, 58}}},
        // appliances: a washing machine
        {{S::rect, false, {20, 8, 80, 92}},
         {S::rect, true, {26, 14, 74, 24}},
         {S::ellipse, true, {50, 58, 42, 42}},
         {S::ellipse, false, {50, 58, 28, 28}}},
        // phones and computers: a phone
        {{S::rect, false, {30, 6, 70, 94}},
         {S::rect, true, {34, 14, 66, 80}},
         {S::ellipse, true, {50, 87, 8, 8}}},
        // sports: a ball
        {{S::ellipse, false, {50, 50, 84, 84}},
         {S::rect, true, {9, 48, 91, 52}},
         {S::rect, true, {48, 9, 52, 91}},
         {S::ellipse, true, {50, 50, 16, 16}}},
        // books and toys: an open book
        {{S::polygon, false, {8, 20, 48, 28, 48, 88, 8, 80}},
         {S::polygon, false, {52, 28, 92, 20, 92, 80, 52, 88}}},
    };
    return drawings[static_cast<std::size_t>(goods) % std::size(drawings)];
}

// Draws `d` into the square of side `side` whose top left is (x, y).
void draw(gdImagePtr im, const Drawing& d, int x, int y, int side, int main, int accent) {
    auto at = [side](int unit) { return unit * side / 100; };
    for (const Shape& s : d) {
        const int c = s.accent ? accent : main;
        switch (s.kind) {
            case Shape::rect:
                gdImageFilledRectangle(im, x + at(s.v[0]), y + at(s.v[1]), x + at(s.v[2]), y + at(s.v[3]), c);
                break;
            case Shape::ellipse:
                gdImageFilledEllipse(im, x + at(s.v[0]), y + at(s.v[1]), at(s.v[2]), at(s.v[3]), c);
                break;
            case Shape::polygon: {
                std::vector<gdPoint> points;
                for (std::size_t k = 0; k + 1 < s.v.size(); k += 2) {
                    points.push_back({x + at(s.v[k]), y + at(s.v[k + 1])});
                }
                gdImageFilledPolygon(im, points.data(), static_cast<int>(points.size()), c);
                break;
            }
        }
    }
}

// The CJK fonts that the service's package depends on (any one of them), where Debian installs them. They are
// opened by path rather than looked up through fontconfig: the thumbnails then look the same whatever a
// user's font rules prefer, and the system's rules, whose parsing keeps a few bytes that fontconfig never
// frees, are not read.
const char* const cjk_fonts[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
};

// The first of them that is installed, or null. libgd's font cache is made here, once, before threads draw
// text.
const char* chinese_font() {
    static const char* const font = []() -> const char* {
        if (gdFontCacheSetup() != 0) {
            return nullptr;
        }
        for (const char* f : cjk_fonts) {
            if (access(f, R_OK) == 0) {
                return f;
            }
        }
        return nullptr;
    }();
    return font;
}

// The name centred on the band between `top` and `bottom`; nothing without a Chinese font.
void draw_name(gdImagePtr im, const std::string& name, int width, int top, int bottom, int c) {
    const char* font = chinese_font();
    if (font == nullptr || name.empty()) {
        return;
    }
    const double points = (bottom - top) * 0.45;
    int box[8];
    std::string text = name;
    if (gdImageStringFT(nullptr, box, c, font, points, 0, 0, 0, text.data()) != nullptr) {
        return;
    }
    const int w = box[2] - box[0];
    const int h = box[1] - box[7];
    gdImageStringFT(im, box, c, font, points, 0, (width - w) / 2 - box[0],
                    top + (bottom - top + h) / 2 - box[1], text.data());
}

}  // namespace

const char* image_extension(ImageFormat f) {
    switch (f) {
        case ImageFormat::png:
            return "png";
        case ImageFormat::jpeg:
            return "jpg";
        case ImageFormat::webp:
            return "webp";
        case ImageFormat::gif:
            return "gif";
    }
    // Reached only by a value outside the enum.
    return "bin";
}

const char* image_mime_type(ImageFormat f) {
    switch (f) {
        case ImageFormat::png:
            return "image/png";
        case ImageFormat::jpeg:
            return "image/jpeg";
        case ImageFormat::webp:
            return "image/webp";
        case ImageFormat::gif:
            return "image/gif";
    }
    return "application/octet-stream";
}

// Searches through image_extension, so the two stay inverses. Matching is exact: "jpeg" and "PNG"
// are refused, and `out` is then left untouched.
bool image_format_from_extension(const std::string& ext, ImageFormat& out) {
    for (ImageFormat f : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp, ImageFormat::gif}) {
        if (ext == image_extension(f)) {
            out = f;
            return true;
        }
    }
    return false;
}

Thumbnail draw_thumbnail(std::uint64_t key, ImageFormat format, int width, int height, Goods goods,
                         const std::string& name) {
    Rng rng(key);
    // Drawn with a palette: the shapes need few colours, and libgd fills shapes in palette images several
    // times faster; JPEG and WebP get a true-colour copy just before encoding.
    ImagePtr im(gdImageCreate(width, height));
    Thumbnail out;
    out.format = format;
    if (!im) {
        return out;
    }
    gdImagePtr p = im.get();
    // A light colour behind, the drawing in a dark one of the same hue, and a band for the name below.
    const std::uint64_t bits = rng.next();
    auto channel = [bits](int shift, int floor, int scale) {
        return floor + static_cast<int>((bits >> shift) & 0xff) * scale / 255;
    };
    const int background =
        gdImageColorAllocate(p, channel(0, 170, 85), channel(8, 170, 85), channel(16, 170, 85));
    const int main = gdImageColorAllocate(p, channel(0, 20, 110), channel(8, 20, 110), channel(16, 20, 110));
    const int accent = gdImageColorAllocate(p, 250, 250, 246);
    const int band = gdImageColorAllocate(p, 255, 255, 255);
    const int ink = gdImageColorAllocate(p, 40, 40, 40);
    gdImageFilledRectangle(p, 0, 0, width - 1, height - 1, background);

    const int band_top = height * 4 / 5;
    const int side = std::min(width, band_top) * 3 / 4 - static_cast<int>(rng.below(8));
    const int x = (width - side) / 2 + static_cast<int>(rng.below(9)) - 4;
    const int y = (band_top - side) / 2 + static_cast<int>(rng.below(5)) - 2;
    draw(p, drawing_of(goods), x, y, side, main, accent);

    gdImageFilledRectangle(p, 0, band_top, width - 1, height - 1, band);
    draw_name(p, name, width, band_top, height, ink);

    if (format == ImageFormat::jpeg || format == ImageFormat::webp) {
        gdImagePaletteToTrueColor(p);
    }
    out.bytes = encode(p, format);
    return out;
}

}  // namespace mihuotong::service
