// The gateway's configuration file: which backend answers for each platform, with the publisher's keys.
// The file holds secrets, so it is read only when no one else can read or change it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api.h"

namespace mihuotong::service {

enum class BackendKind { catalogue, union_api, relay };

struct PlatformConfig {
    BackendKind backend = BackendKind::catalogue;
    // union: the API's address and the publisher's keys.
    std::string gateway;
    double calls_per_second = 0;
    union_api::Keys keys;
    // relay: the other service's address, and the ids it is sent instead of the client's.
    std::string relay;
    std::optional<std::string> relay_pub_id;
    std::optional<std::string> relay_sid;
};

struct GatewayConfig {
    std::string path;
    std::optional<std::string> listen;
    std::string ca_file;                  // trusted for upstream HTTPS besides the system's certificates
    std::vector<std::string> publishers;  // empty: the built-in one
    int client_searches_per_minute = 60;
    std::map<std::string, PlatformConfig> platforms;  // by source; a platform not here uses the catalogue
};

// Reads and checks the file at `path`. False with a Chinese reason that names the file and, where there is
// one, the line and the key; never a value of a secret key.
bool load_config(const std::string& path, GatewayConfig& out, std::string& error);

// The same checks on text already read, for tests: `path` only names it in reasons.
bool parse_config(const std::string& text, const std::string& path, GatewayConfig& out, std::string& error);

}  // namespace mihuotong::service
