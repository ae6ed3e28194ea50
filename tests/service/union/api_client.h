// Sends a platform Api's call to a loopback fake over HTTPS, as the gateway would, trusting the test's
// certificate: the tests that prove a fake and an Api read the document alike.
#pragma once

#include <httplib.h>

#include <string>

#include "api.h"

namespace union_fakes {

struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
};

// `gateway` is https://127.0.0.1:PORT[/path]; the call's path and query follow it.
inline Reply send(const std::string& gateway, const mihuotong::service::union_api::Call& call,
                  const std::string& cert_file) {
    const std::string rest = gateway.substr(gateway.find("//") + 2);
    const std::size_t slash = rest.find('/');
    const std::string host_port = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    const std::size_t colon = host_port.find(':');
    httplib::SSLClient client(host_port.substr(0, colon), std::stoi(host_port.substr(colon + 1)));
    client.set_ca_cert_path(cert_file.c_str());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    std::string target = path + call.path;
    if (target.empty()) {
        target = "/";
    }
    if (!call.query.empty()) {
        target += "?" + call.query;
    }
    const auto r = client.Post(target, call.body, call.content_type);
    return r ? Reply{r->status, r->body} : Reply{};
}

}  // namespace union_fakes
