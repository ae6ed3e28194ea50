// libcurl's codes as the client tells them (in http.cpp): a failure kind, and words a user understands.
#pragma once

#include <curl/curl.h>

#include <string>

#include "http.h"

namespace getdata::http {

// What kind of failure libcurl's code is.
FailureKind failure_kind(CURLcode rc, bool request_sent);

// What went wrong, in words a user understands.
std::string failure_words(CURLcode rc, long os_error, bool request_sent, const Limits& limits);

// libcurl's text of a failure without the time it took.
std::string without_elapsed_time(std::string text);

}  // namespace getdata::http
