// Product thumbnails drawn with libgd, in the formats that real shops serve.
#pragma once

#include <cstdint>
#include <string>

namespace mihuotong::service {

enum class ImageFormat { png, jpeg, webp, gif };

struct Thumbnail {
    std::string bytes;
    ImageFormat format = ImageFormat::png;
};

const char* image_extension(ImageFormat f);
const char* image_mime_type(ImageFormat f);
// The format named by a file extension ("png", "jpg", "webp", "gif"), or false.
bool image_format_from_extension(const std::string& ext, ImageFormat& out);

// The kinds of goods a thumbnail can picture, one drawing each.
enum class Goods {
    clothing,
    shoes,
    bags,
    beauty,
    food,
    baby,
    pets,
    home,
    appliances,
    digital,
    sports,
    books
};

// A drawing of `goods` on a colour, with `name` (UTF-8, e.g. "连衣裙") below it in one of the CJK fonts the
// package depends on (without one, the drawing alone). The colours and the drawing's place differ with `key`,
// so no two thumbnails are alike. Returns empty bytes only if libgd cannot encode, which the caller treats
// as a fault of the build.
Thumbnail draw_thumbnail(std::uint64_t key, ImageFormat format, int width, int height, Goods goods,
                         const std::string& name);

}  // namespace mihuotong::service
