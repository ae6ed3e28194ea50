// Why a call, a request or one id gave nothing usable: what kind of failure it was, for code to act on, and
// the reason in Chinese, for people. Code looks at the kind only; the text is shown as it is.
#pragma once

#include <string>

namespace getdata {

enum class FailureKind {
    // The network: no whole answer came.
    unreachable,  // no connection came about: nothing listens there, the name is unknown, or it timed out
    timed_out,    // connected, but the whole answer did not come within the time limit
    cut_off,      // the connection broke or was closed before the whole answer came
    insecure,     // the TLS handshake failed, or the certificate was not trusted or could not be read
    not_http,     // what came back is not HTTP as the network library reads it
    bad_address,  // the address is malformed, of a scheme other than http and https, or redirects too often
    too_large,    // the answer, or its header, is over the size the client reads
    network_unusable,  // the network library is missing, too old, or refused a setting: no request went out
    network_failed,    // any other failure of the network library
    // The answer came, and gives nothing usable.
    not_json,         // binary data, an empty body, a web page, cut short or beyond the reader's limits
    wrong_shape,      // JSON, without what the request needs
    service_refused,  // the service said no: a code other than 0, or an error status with its message
    // The client's own decisions.
    refused,           // refused before any request: the input cannot become one
    not_sent,          // not requested: the service was taken for gone, the time ran out, no thread to run it
    page_cut_short,    // a page's link conversions stopped when the service went away
    page_all_dropped,  // products were found, and not one row came of them
    not_a_product_link,  // a chain of redirects that leads nowhere usable: an end, a loop, another scheme
    // Whatever escaped the work.
    out_of_memory,
    internal_error,
};

struct Failure {
    FailureKind kind;
    std::string text;  // in Chinese; names no platform
};

inline bool operator==(const Failure& a, const Failure& b) {
    return a.kind == b.kind && a.text == b.text;
}
inline bool operator!=(const Failure& a, const Failure& b) {
    return !(a == b);
}

}  // namespace getdata
