// qr: a text's symbol written as a picture or drawn with block characters.
#include "run_common.h"

namespace cli {

int print_qr(const std::string& text, const std::string& output, qr::TerminalColours colours,
             const Streams& io) {
    const qrsymbol::Encoded symbol = qrsymbol::encode(text);
    // Text that cannot be encoded ends here, so every later dereference of the matrix has one.
    if (!symbol.matrix) {
        print(io.err, qr::failure_text(symbol.failure) + "\n");
        return exit_failed;
    }
    // No output name means drawing to io.out; `colours` matters on this path alone, and no summary
    // follows.
    if (output.empty())
        return write_out(qr::terminal_text(*symbol.matrix, colours), io) ? exit_ok : exit_failed;
    // A value means failure: it holds the reason, and success is the empty optional.
    if (const auto why = qr::write_file(*symbol.matrix, output)) {
        print(io.err, *why + "\n");
        return exit_failed;
    }
    if (io.progress) {
        const std::string side = std::to_string(symbol.matrix->pixel_side());
        print(io.err, "二维码已写入“" + output + "”（版本 " + std::to_string(symbol.matrix->version()) +
                          "，" + side + "×" + side + " 像素）\n");
    }
    return exit_ok;
}

}  // namespace cli
