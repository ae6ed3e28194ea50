// qr: one text's QR symbol, as a picture file or drawn on the terminal.
#include <unistd.h>

#include <cstdlib>

#include "program.h"

namespace cli {

namespace {

// Colours of its own for the terminal drawing only where a terminal shows it, and not when the user asked
// for none (https://no-color.org: NO_COLOR set and not empty).
cli::qr::TerminalColours drawing_colours() {
    const char* no_color = std::getenv("NO_COLOR");
    const bool colours_refused = no_color != nullptr && *no_color != '\0';
    return ::isatty(STDOUT_FILENO) == 1 && !colours_refused ? cli::qr::TerminalColours::pinned
                                                            : cli::qr::TerminalColours::none;
}

}  // namespace

int run_qr(const std::string& text, const std::string& output) {
    return print_qr(text, output, drawing_colours(), standard_streams());
}

}  // namespace cli
