// The posters of printed product rows, several made at once.
#pragma once

#include <vector>

#include "getdata/getdata.h"
#include "run.h"

namespace cli {

// The posters of the rows in output order; false when any could not be made. Rows without a link are no
// failure: there is nothing to make, and stderr says so.
bool write_posters(const std::vector<getdata::Platform>& platforms,
                   const std::vector<getdata::CallResult>& results, const PosterOutput& posters,
                   const Streams& io);

}  // namespace cli
