/*
 * Searches /proc/self/maps, where Linux lists the files mapped into the process, for the text
 * "libcurl".
 */
#include "libraries.h"

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

bool libcurl_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcurl") != std::string::npos;
}

}  // namespace test_support
