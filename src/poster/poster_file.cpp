// The poster as a file: the thumbnail fetched, the poster drawn and encoded, the file written whole.
#include <png.h>

#include <QString>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

#include "poster.h"
#include "thumbnail/thumbnail.h"
#include "wholefile/whole_file.h"

namespace poster {

namespace {

// One row of a Format_RGB32 image in PNG's byte order, into `out` (3 bytes a pixel). Row by row through one
// small buffer: a converted copy of the whole image would be 3 MB of fresh memory for every poster.
void rgb_row(const QImage& image, int y, png_byte* out) {
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const int width = image.width();
    for (int x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<png_byte>(qRed(pixels[x]));
        out[1] = static_cast<png_byte>(qGreen(pixels[x]));
        out[2] = static_cast<png_byte>(qBlue(pixels[x]));
    }
}

// libpng's row writer over a FILE*: false when libpng reported an error (the stream's own included). Plain
// C data only between setjmp and any longjmp back to it; `line` holds one row.
bool write_rows(png_structp png, png_infop info, const QImage& image, png_byte* line, std::FILE* f) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // zlib's fastest level with one cheap filter: a poster is mostly flat colour and text, so the file is
    // hardly larger than at the default settings, which take several times as long.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) {
        rgb_row(image, y, line);
        png_write_row(png, line);
    }
    png_write_end(png, nullptr);
    return true;
}

// libpng's own handlers print its English texts ("libpng error: Write Error") on stderr; the reason the
// caller gives comes from the system's error number instead.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

}  // namespace

QImage picture_of(const getdata::ProductRow& row) {
    const getdata::Field& address = getdata::field_at(row, getdata::col_thumbnail);
    if (address.kind() != getdata::Field::Kind::Text) {
        return {};
    }
    const std::optional<QByteArray> body = thumbnail::download(QString::fromStdString(address.str()));
    if (!body) {
        return {};
    }
    return thumbnail::decode_fitted(*body, QSize(picture_side, picture_side));
}

bool write_png(const QImage& image, std::FILE* f) {
    const QImage rgb =
        image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    std::vector<png_byte> line(3 * static_cast<std::size_t>(rgb.width()));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && !rgb.isNull() && write_rows(png, info, rgb, line.data(), f);
    png_destroy_write_struct(&png, &info);
    return written;
}

std::optional<std::string> write(const getdata::ProductRow& row, const std::string& path) {
    try {
        const Drawn drawn = draw(row, picture_of(row));
        if (drawn.image.isNull()) {
            return drawn.failure;
        }
        return wholefile::write(path, [&drawn](std::FILE* f) { return write_png(drawn.image, f); });
    } catch (const std::exception& e) {
        return std::string("生成海报时出错：") + e.what();
    } catch (...) {
        return std::string("生成海报时出错");
    }
}

}  // namespace poster
