// A platform's fake on loopback with a tiny synchronous HTTPS client for its tests: sends an Api's calls to
// the fake, so that a test proves that fake and Api read the documents alike.
#pragma once

#include <memory>
#include <string>

#include "api.h"
#include "certificates.h"
#include "union_fake.h"

namespace union_fakes {

struct Sent {
    int status = 0;  // 0: no answer
    std::string body;
};

// POSTs `call` to `gateway` ("https://127.0.0.1:PORT/path"), trusting the certificate in `cert_file`.
Sent send(const std::string& gateway, const mihuotong::service::union_api::Call& call,
          const std::string& cert_file);

class FakeSession {
  public:
    explicit FakeSession(const std::string& source);

    bool ok() const { return fake_ != nullptr && certs_.ok(); }
    UnionFake& fake() const { return *fake_; }
    // The fake's made-up keys, read from its TOML lines.
    mihuotong::service::union_api::Keys keys() const;
    Sent send(const mihuotong::service::union_api::Call& call) const;
    // The present time, as the gateway hands it in.
    static mihuotong::service::union_api::Context now();

  private:
    test_support::Certificates certs_;
    test_support::TlsFiles tls_;
    std::unique_ptr<UnionFake> fake_;
};

}  // namespace union_fakes
