#include "api_client.h"

#include <httplib.h>

#include <chrono>
#include <sstream>

namespace union_fakes {

Sent send(const std::string& gateway, const mihuotong::service::union_api::Call& call,
          const std::string& cert_file) {
    const std::size_t path_at = gateway.find('/', gateway.find("://") + 3);
    const std::string origin = gateway.substr(0, path_at);
    std::string target = path_at == std::string::npos ? "" : gateway.substr(path_at);
    target += call.path;
    if (!call.query.empty()) {
        target += "?" + call.query;
    }
    httplib::Client client(origin);
    client.set_ca_cert_path(cert_file.c_str());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto res = client.Post(target.c_str(), call.body, call.content_type.c_str());
    if (!res) {
        return {};
    }
    return {res->status, res->body};
}

}  // namespace union_fakes

namespace union_fakes {

FakeSession::FakeSession(const std::string& source)
    : tls_(certs_.make("union")), fake_(make_fake(source, tls_)) {}

mihuotong::service::union_api::Keys FakeSession::keys() const {
    mihuotong::service::union_api::Keys keys;
    std::istringstream lines(fake_->keys_toml());
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find(" = \"");
        if (eq != std::string::npos && line.size() > eq + 5) {
            keys[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
        }
    }
    return keys;
}

Sent FakeSession::send(const mihuotong::service::union_api::Call& call) const {
    return union_fakes::send(fake_->gateway(), call, tls_.cert_file);
}

mihuotong::service::union_api::Context FakeSession::now() {
    mihuotong::service::union_api::Context c;
    c.now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return c;
}

}  // namespace union_fakes
