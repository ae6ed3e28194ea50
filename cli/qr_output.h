// The QR symbol for the command line: PNG and SVG files with the window's geometry (12-pixel modules, a
// 4-module quiet zone), and block characters for a terminal. Errors are values: a reason in Chinese.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qrsymbol/qrsymbol.h"
#include "wholefile/whole_file.h"

namespace cli {

using wholefile::system_reason;

}  // namespace cli

namespace cli::qr {

using qrsymbol::failure_text;

enum class FileKind { png, svg };

// The kind a file name asks for by its extension, ".png" or ".svg" in any case; none for any other name.
std::optional<FileKind> file_kind(std::string_view path);

// Empty when file_kind knows the name, else the reason in Chinese naming the extensions accepted. Shaped for
// a CLI11 validator, so a wrong name is refused before anything is encoded.
std::string file_kind_error(std::string_view path);

// An 8-bit grayscale PNG, black modules on white. No value when written, else the reason.
std::optional<std::string> write_png(const qrsymbol::Matrix& m, const std::string& path);

// An SVG document of the same geometry: the view box counts modules, width and height are the PNG's pixels,
// a white background and one path of the dark modules drawn with crisp edges.
std::string svg_text(const qrsymbol::Matrix& m);
std::optional<std::string> write_svg(const qrsymbol::Matrix& m, const std::string& path);

// write_png or write_svg by the file's extension; any other name is refused with file_kind_error's reason.
// Every writer replaces the file whole or not at all: it writes a temporary file beside it and renames that
// into place, so a write that fails midway leaves the old file (or none) and no partial one. A device or pipe
// (/dev/stdout) is written in place.
std::optional<std::string> write_file(const qrsymbol::Matrix& m, const std::string& path);

// The file name of a goods id's QR picture in a directory: the id itself and ".png", when the id is made only
// of ASCII letters, digits, "_", "-" and ".", does not start with "-" or "." and has at most
// max_id_file_name_bytes bytes. Ids come from outside: so no id can name another directory ("../x", "/"),
// a hidden file, something that reads as an option, or a name over the file system's 255 bytes. Any other
// id gets no name and the reason, in Chinese.
inline constexpr std::size_t max_id_file_name_bytes = 200;

struct IdFileName {
    std::string name;     // empty when refused
    std::string refused;  // why, when refused
};
IdFileName png_name_for_id(std::string_view id);

// How block characters become a readable symbol. A character cell shows the glyph in the terminal's
// foreground colour over its background, and the drawing inks the LIGHT modules: with no colours of its own
// it reads right on a terminal with light text on a dark background (the usual default) and comes out as a
// negative on a light-background terminal, which many scanners refuse. `pinned` sets the colours itself,
// bright white ink on black, so the symbol reads right whatever the terminal's scheme; `none` leaves the
// output free of escape sequences, for a pipe or a file.
enum class TerminalColours { pinned, none };

// The symbol with its quiet zone, two module rows per line: "█" both light, "▀" the upper light only, "▄" the
// lower light only, a space both dark. A symbol of an odd number of rows gets one more light half row at the
// bottom. Every line ends with "\n"; in `pinned` mode each line sets its colours and resets them before the
// newline, so that a scrolling terminal does not paint the next line with them.
std::string terminal_text(const qrsymbol::Matrix& m, TerminalColours colours);

}  // namespace cli::qr
