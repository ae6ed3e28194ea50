// Reading QR pictures back in tests, with decoders independent of the writer: zbarimg for the symbol's bytes,
// libpng's reader for the pixels. Shared by the tests of the QR writers and of the subcommands that use them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qr_read {

// The bytes of the symbol zbarimg finds in the picture, or "<no symbol found>".
std::string scan(const std::filesystem::path& picture);

struct Gray {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Any PNG as 8-bit gray, through libpng's reader; a file it cannot read fails the test.
Gray read_png(const std::filesystem::path& path);

// A fresh directory under the system's temporary one, removed with everything in it at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace qr_read
