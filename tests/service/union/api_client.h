// A tiny synchronous HTTPS client for the platforms' tests: sends an Api's call to a loopback fake, so that a
// test proves that fake and Api read the documents alike.
#pragma once

#include <string>

#include "api.h"

namespace union_fakes {

struct Sent {
    int status = 0;  // 0: no answer
    std::string body;
};

// POSTs `call` to `gateway` ("https://127.0.0.1:PORT/path"), trusting the certificate in `cert_file`.
Sent send(const std::string& gateway, const mihuotong::service::union_api::Call& call,
          const std::string& cert_file);

}  // namespace union_fakes
