// Posters on the command line: one PNG per product row that has a purchase link, named by the row's place in
// the output and its platform. The renderer needs Qt, which the other subcommands must not pay for at start:
// it lives in a module of its own (mihuotong-cli-posters.so, built from poster_module.cpp) that is loaded
// only when posters are asked for. This side has no Qt.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "getdata/getdata.h"

namespace cli {

// The poster module's one object: it owns the Qt application that drawing needs (offscreen, no display), made
// on the thread that loads the module, and lives until every poster is made.
class PosterMaker {
  public:
    virtual ~PosterMaker() = default;
    // The poster of `row` written whole to `path`: no value when written, else why, in Chinese. Safe to call
    // from several threads at once.
    virtual std::optional<std::string> make(const getdata::ProductRow& row, const std::string& path) = 0;
};

// What the module exports, by this name.
using MakePosterMaker = PosterMaker* (*)();
inline constexpr const char* poster_maker_symbol = "mihuotong_cli_poster_maker";

struct LoadedPosterMaker {
    std::unique_ptr<PosterMaker> maker;  // none when the module could not be loaded
    std::string failure;                 // why, in Chinese
};

// Loads the module from its place relative to this program (the same in the build tree and when installed)
// and makes its maker. Call it on the main thread, before any other thread uses Qt.
LoadedPosterMaker load_poster_maker();

// "001-jd.png": the row's place in the output, from 1, in at least three digits, and the platform's source
// value.
std::string poster_file_name(std::size_t position, getdata::Platform platform);

}  // namespace cli
