/*
 * Reads QR pictures back for tests, either as the text zbarimg decodes in a child process or as
 * gray pixels from libpng, and provides a temporary directory that is deleted with its object. A
 * failed scan shows up as a placeholder text, while PNG and directory errors are recorded as test
 * failures without throwing.
 */
#include "qr_read.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include "child_process.h"

namespace qr_read {

namespace fs = std::filesystem;

// zbarimg's raw output is the symbol's bytes and one newline; -Sbinary keeps UTF-8 bytes as they are.
std::string scan(const fs::path& picture) {
    const test_support::Outcome o =
        test_support::run(ZBARIMG_PATH, {"--raw", "-q", "--nodbus", "-Sbinary", picture});
    if (o.exit_status != 0) {
        return "<no symbol found>";
    }
    std::string out = o.out;
    // Only one newline goes, so a text that itself ends in one keeps it.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

Gray read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Gray g;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return g;
    }
    // PNG_IMAGE_SIZE depends on the format, so this comes before the buffer is sized.
    image.format = PNG_FORMAT_GRAY;
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    g.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, g.pixels.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
    }
    return g;
}

TempDir::TempDir() {
    std::string name = (fs::temp_directory_path() / "mihuotong-qr-test-XXXXXX").string();
    // mkdtemp replaces the X's inside name itself.
    if (::mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp";
    }
    path_ = name;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports filesystem errors without throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace qr_read
