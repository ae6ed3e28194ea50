// What the test's own process has loaded.
#pragma once

namespace test_support {

// Whether libcurl is mapped into this process: the HTTP library is loaded at run time, on first need.
bool libcurl_mapped();

}  // namespace test_support
