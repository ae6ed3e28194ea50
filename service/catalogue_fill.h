// Making the catalogue file from a seed: thumbnails drawn on every core, then products, their trigram
// indexes, the clicks of the catalogue it replaces and the options it was made with, written in one
// transaction.
#pragma once

#include <string>

#include "catalogue.h"
#include "catalogue_lock.h"

namespace mihuotong::service {

// Leaves a catalogue made with `options` at options.path and `lock` holding its use lock shared (see
// CatalogueLock). A current file is kept as it is. A missing or empty one, or a catalogue made with another
// seed or product count, is replaced by a new fill, unless another service answers from it: the fill goes to
// a temporary file beside it (PATH.fill-XXXXXX) that is synced and renamed into place when complete, so an
// interrupted or killed fill leaves the old file or none, never half a catalogue. Temporary files that a
// killed fill left behind are removed. A file that is no catalogue at all is left alone and refused.
// `report` tells whether the file was filled and what became of the replaced catalogue's clicks. False with
// `error` set on failure, and when options.stop was raised before the catalogue was ready.
bool make_current(const CatalogueOptions& options, CatalogueLock& lock, FillReport& report,
                  std::string& error);

}  // namespace mihuotong::service
