// The client's seams, for tests and benchmarks: the exchange with the service behind a call, and the calls
// that take one, so that rows can be built from canned answers without a network or over a session set up by
// the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "getdata.h"
#include "http.h"

namespace getdata {

// A POST of `body` to the base address followed by `path`. search() and featured() use one HTTP session per
// call behind it.
using Exchange = std::function<http::Response(std::string_view path, const std::string& body)>;

CallResult search_with(const Settings& s, Platform p, long long page, long long page_size,
                       const std::string& keyword, const Exchange& exchange);
CallResult featured_with(const Settings& s, Platform p, long long page, const Exchange& exchange);

// The limits of one call's session, from the build-time configuration.
http::Limits service_limits();

}  // namespace getdata
