/*
 * Draws small labelled pictures in memory with libgd and returns them as encoded bytes, and
 * translates between image formats, file extensions and MIME types. Drawing seeds one generator
 * from the key, paints background, shapes and label on a palette canvas, then hands the canvas to
 * the encoder. Nothing is shared between calls. A failure in libgd shows up as empty bytes, not as
 * an exception.
 */
#include "thumbnails.h"

#include <gd.h>
#include <gdfontg.h>

#include <memory>

#include "rng.h"

namespace mihuotong::service {
namespace {

struct ImageDeleter {
    void operator()(gdImage* im) const { gdImageDestroy(im); }
};
using ImagePtr = std::unique_ptr<gdImage, ImageDeleter>;

// Turns three bytes of `bits` into a colour whose channels lie between `floor` and 255, so a
// higher floor gives paler colours. With floor 150, byte 0 gives 150, byte 128 gives 150 + 128 *
// 105 / 255 = 202, and byte 255 gives 255.
int colour(gdImagePtr im, std::uint64_t bits, int floor) {
    auto channel = [&](int shift) {
        return floor + static_cast<int>((bits >> shift) & 0xff) * (255 - floor) / 255;
    };
    return gdImageColorAllocate(im, channel(0), channel(8), channel(16));
}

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

Thumbnail draw_thumbnail(std::uint64_t key, ImageFormat format, int width, int height,
                         const std::string& label) {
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
    gdImageFilledRectangle(p, 0, 0, width - 1, height - 1, colour(p, rng.next(), 150));

    // A few shapes whose sizes and places depend on the key, so no two thumbnails look alike.
    const int shapes = 3 + static_cast<int>(rng.below(4));
    // The order of the draws from `rng` is part of the picture: adding or moving one changes
    // everything drawn after it.
    for (int k = 0; k < shapes; ++k) {
        const int cx = static_cast<int>(rng.below(static_cast<std::size_t>(width)));
        const int cy = static_cast<int>(rng.below(static_cast<std::size_t>(height)));
        // At width 200 the base is 33, so no shape shrinks to nothing.
        const int w = width / 6 + static_cast<int>(rng.below(static_cast<std::size_t>(width / 2)));
        const int h = height / 6 + static_cast<int>(rng.below(static_cast<std::size_t>(height / 2)));
        const int c = colour(p, rng.next(), 40);
        if (rng.chance(1, 2)) {
            gdImageFilledEllipse(p, cx, cy, w, h, c);
        } else {
            gdImageFilledRectangle(p, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, c);
        }
    }

    gdFontPtr font = gdFontGetGiant();
    const int text_w = font->w * static_cast<int>(label.size());
    const int white = gdImageColorAllocate(p, 255, 255, 255);
    const int black = gdImageColorAllocate(p, 20, 20, 20);
    // The label sits on a white strip with a 4 pixel margin, painted after the shapes so that they
    // cannot cover it.
    gdImageFilledRectangle(p, 0, height - font->h - 8, text_w + 8, height - 1, white);
    // gdImageString takes a pointer to non-const characters, hence the copy.
    std::string text = label;
    gdImageString(p, font, 4, height - font->h - 4, reinterpret_cast<unsigned char*>(text.data()), black);

    if (format == ImageFormat::jpeg || format == ImageFormat::webp) {
        gdImagePaletteToTrueColor(p);
    }
    out.bytes = encode(p, format);
    return out;
}

}  // namespace mihuotong::service
