// The QR symbol of a text, module by module, without Qt: what the window draws and what the command line
// writes to PNG, SVG and the terminal, so that both give the same symbol for the same text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrsymbol {

inline constexpr int min_version = 4;  // 33 by 33 modules, the smallest symbol made even for a short link
inline constexpr int quiet_zone_modules = 4;
inline constexpr int module_pixels = 12;

// The longest text of 8-bit bytes that a symbol holds: version 40 at the error-correction level used (M).
// Texts of digits or capitals alone pack denser and may be longer.
inline constexpr int max_text_bytes = 2331;
// ...of digits alone, and of the 45 characters of the alphanumeric mode (digits, capitals, space and
// $%*+-./:).
inline constexpr int max_text_digits = 5596;
inline constexpr int max_text_alphanumeric = 3391;

struct Matrix {
    int width = 0;                       // modules per side of the symbol: 17 + 4 × version
    std::vector<unsigned char> modules;  // width × width, row by row from the top; 1 for dark, 0 for light

    int version() const { return (width - 17) / 4; }
    // Modules per side of the picture: the symbol with its quiet zone all round.
    int side() const { return width + 2 * quiet_zone_modules; }
    // Pixels per side of the picture at the module size used everywhere.
    int pixel_side() const { return side() * module_pixels; }
    // Whether the module at column x, row y of the picture (quiet zone included) is dark. The quiet zone and
    // everything outside the picture is light.
    bool dark(int x, int y) const;
};

// The picture in 8-bit gray, black modules on white, module_pixels to a module: pixel_side() rows of
// pixel_side() bytes into memory the caller owns, each row `stride` bytes after the one before.
void draw_gray(const Matrix& m, unsigned char* pixels, std::size_t stride);

// Why no symbol was made. Each has its own cause, so that a caller can name it to the user.
enum class Failure {
    empty_text,  // the encoder makes no symbol without data
    nul_byte,    // the encoder takes a C string: a NUL inside would cut the text short
    too_long,    // more data than version 40 holds
    encoder,     // anything else the encoder reports, such as memory running out
};

struct Encoded {
    std::optional<Matrix> matrix;
    Failure failure = Failure::encoder;  // meaningful only without a matrix
};

// The symbol holding exactly these bytes: at least version 4, larger only as far as the text needs.
Encoded encode(std::string_view text);

// Why a text has no symbol, in Chinese; each cause its own words.
std::string failure_text(Failure why);

}  // namespace qrsymbol
