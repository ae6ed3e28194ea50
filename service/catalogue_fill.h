// Making the catalogue file from a seed: thumbnails drawn on every core, then products, their trigram
// indexes and the options it was made with, written in one transaction.
#pragma once

#include <string>

#include "catalogue.h"

namespace mihuotong::service {

// Leaves a catalogue made with `options` at options.path. A current file is kept as it is. A missing or
// empty one, or a catalogue made with another seed or product count, is replaced by a new fill, made in a
// temporary file that is renamed into place, so an interrupted fill leaves nothing half made; `filled` tells
// which. A file that is no catalogue at all is left alone and refused. False with `error` set on failure.
bool make_current(const CatalogueOptions& options, bool& filled, std::string& error);

}  // namespace mihuotong::service
