// What mihuotong-cli's help says after the options: the formats, messages, networks and posters, where output
// goes, examples and the exit statuses.
#pragma once

#include <string>

namespace cli {

std::string help_footer();

}  // namespace cli
