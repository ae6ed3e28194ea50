// The client's seams, for tests and benchmarks: the exchange with the service behind a call, and the calls
// that take one, so that rows can be built from canned answers without a network or over a session set up by
// the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "getdata.h"
#include "http.h"

namespace getdata {

// A POST of `body` to the base address followed by `path`. search(), featured() and convert() use one HTTP
// session per call behind it.
using Exchange = std::function<http::Response(std::string_view path, const std::string& body)>;

CallResult search_with(const Settings& s, Platform p, long long page, long long page_size,
                       const std::string& keyword, const Exchange& exchange) noexcept;
CallResult featured_with(const Settings& s, Platform p, long long page, const Exchange& exchange) noexcept;
ConvertResult convert_with(const Settings& s, Platform p, const std::vector<std::string>& ids,
                           const Exchange& exchange) noexcept;

// follow_redirects over a session set up by the caller, with its own limits and network.
Destination follow_redirects_with(http::Session& session, const std::string& url,
                                  const std::function<bool(const std::string&)>& wanted,
                                  Deadline deadline = Deadline::max()) noexcept;

// The limits of one call's session, from the build-time configuration.
http::Limits service_limits();

}  // namespace getdata
