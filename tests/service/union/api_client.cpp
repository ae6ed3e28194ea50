#include "api_client.h"

#include <httplib.h>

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
