// Certificates made with openssl for one test, in a private directory that goes with the object: a server's
// certificate for 127.0.0.1 (and host names) signed by itself, or by an authority of the test's own.
#pragma once

#include <string>
#include <vector>

#include "fake_service.h"

namespace test_support {

class Certificates {
  public:
    Certificates();
    ~Certificates();
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;

    // A certificate for 127.0.0.1 and `hosts` (its subject names the first host, or 127.0.0.1), in NAME.pem
    // with its key in NAME.key. Without `authority` it signs itself: given as the file to trust, it is its
    // own authority. With it, that authority (made on first use) signs it.
    TlsFiles make(const std::string& name, const std::vector<std::string>& hosts = {},
                  const std::string& authority = "");
    // The certificate of an authority that make() created.
    std::string authority_file(const std::string& authority) const;
    // Gives the certificates in `directory` the hash-named links of an OpenSSL store.
    void rehash(const std::string& directory);

    const std::string& dir() const { return dir_; }
    // False once anything openssl was asked to make failed.
    bool ok() const { return ok_; }

  private:
    void run(const std::vector<std::string>& args);

    std::string dir_;
    bool ok_ = true;
};

}  // namespace test_support
