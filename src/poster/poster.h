// The promotion poster of a product row: the picture, the name, the prices, the shop and the QR code of the
// purchase link, drawn into one PNG. One renderer for the window and the command line: Qt Gui only, no
// widgets, usable on any thread once a QGuiApplication exists (the command line makes one on the offscreen
// platform, so no display is needed).
#pragma once

#include <QImage>
#include <QString>
#include <cstdio>
#include <optional>
#include <string>

#include "getdata/product_row.h"

namespace poster {

inline constexpr int width = 750;
inline constexpr int height = 1334;
// The picture area: the top of the poster, as wide as it.
inline constexpr int picture_side = width;
// The QR code with its quiet zone is never smaller than this, so that a phone reads it off a chat window.
inline constexpr int min_qr_side = 240;

// A font family that fontconfig finds for Simplified Chinese (language zh-cn), asked once: whatever the
// locale, Chinese is drawn with it rather than with boxes. Empty when the system has none.
QString chinese_family();

// Whether that font, or one that fontconfig has behind it for the text, has a glyph for `cp`: what none has
// would be drawn as a box (an emoji on a system without an emoji font).
bool drawable(char32_t cp);

// The row's thumbnail fitted into the picture area, fetched and decoded within the preview's limits; null
// when it cannot be had (no address, the request failed, no image).
QImage picture_of(const getdata::ProductRow& row);

struct Drawn {
    QImage image;         // null on failure
    std::string failure;  // why, in Chinese, when there is no image
};

// The poster of a row, `picture` as picture_of gives it; a null picture shows the platform label on a plain
// background instead. Fails without a purchase link, when the link has no QR symbol, and without a Chinese
// font.
Drawn draw(const getdata::ProductRow& row, const QImage& picture);

// The image as PNG into `f`: 8-bit RGB without alpha, marked sRGB. False when it could not all be written.
bool write_png(const QImage& image, std::FILE* f);

// Everything for one poster: the picture, the drawing, and the file written whole under `path` (beside it
// first, then renamed). No value when written, else the reason in Chinese. Never throws.
std::optional<std::string> write(const getdata::ProductRow& row, const std::string& path);

}  // namespace poster
