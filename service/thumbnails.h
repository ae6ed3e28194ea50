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

// A picture that differs with `key` (colours, pattern) and shows `label` (ASCII) in its corner.
// Returns empty bytes only if libgd cannot encode, which the caller treats as a fault of the build.
Thumbnail draw_thumbnail(std::uint64_t key, ImageFormat format, int width, int height,
                         const std::string& label);

}  // namespace mihuotong::service
