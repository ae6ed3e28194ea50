#include "config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "products.h"
#include "wholefile/whole_file.h"

namespace mihuotong::service {

namespace {

// A reason about one place of the file: "配置文件 F 第 N 行：…".
class Reasons {
  public:
    explicit Reasons(std::string path) : path_(std::move(path)) {}
    bool fail(const toml::node& at, const std::string& why) {
        error = "配置文件 " + path_ + " 第 " + std::to_string(at.source().begin.line) + " 行：" + why;
        return false;
    }
    bool fail_file(const std::string& why) {
        error = "配置文件 " + path_ + "：" + why;
        return false;
    }
    std::string error;

  private:
    std::string path_;
};

bool is_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool http_address(const std::string& s) {
    return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0;
}

// One key of a table, checked against its kind. The value is kept as text (ids as their digits).
bool read_key(const toml::node& node, const std::string& where, const union_api::KeyRule& rule,
              std::string& out, Reasons& r) {
    const std::string name = where + rule.name;
    switch (rule.kind) {
        case union_api::KeyKind::text:
            if (!node.is_string()) {
                return r.fail(node, name + " 须为字符串");
            }
            out = *node.value<std::string>();
            if (out.empty()) {
                return r.fail(node, name + " 不能为空");
            }
            if (!rule.choices.empty()) {
                bool allowed = false;
                std::string list;
                for (const char* c : rule.choices) {
                    allowed = allowed || out == c;
                    list += std::string(list.empty() ? "" : "、") + "\"" + c + "\"";
                }
                if (!allowed) {
                    return r.fail(node, name + " 须为 " + list + " 之一");
                }
            }
            return true;
        case union_api::KeyKind::id:
            if (node.is_integer() && *node.value<std::int64_t>() >= 0) {
                out = std::to_string(*node.value<std::int64_t>());
                return true;
            }
            if (node.is_string() && is_digits(*node.value<std::string>())) {
                out = *node.value<std::string>();
                return true;
            }
            return r.fail(node, name + " 须为非负整数，或由数字组成的字符串");
        case union_api::KeyKind::number: {
            const std::optional<double> v = node.value<double>();
            if (!(node.is_integer() || node.is_floating_point()) || !v || !std::isfinite(*v) || *v <= 0) {
                return r.fail(node, name + " 须为正数");
            }
            char buf[32];
            const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v);
            out = ec == std::errc() ? std::string(buf, end) : std::string();
            return true;
        }
    }
    return false;
}

// The keys each backend takes besides `backend`.
std::vector<union_api::KeyRule> keys_of(BackendKind kind, const union_api::Platform* api) {
    using union_api::KeyKind;
    switch (kind) {
        case BackendKind::catalogue:
            return {};
        case BackendKind::relay:
            return {
                {"relay", KeyKind::text, true}, {"pub_id", KeyKind::id, false}, {"sid", KeyKind::id, false}};
        case BackendKind::union_api: {
            std::vector<union_api::KeyRule> keys = api->keys;
            keys.push_back({"gateway", KeyKind::text, false});
            keys.push_back({"calls_per_second", KeyKind::number, false});
            return keys;
        }
    }
    return {};
}

bool read_backend(const toml::table& table, const std::string& where, const union_api::Platform* api,
                  BackendKind& kind, Reasons& r) {
    const toml::node* node = table.get("backend");
    if (node == nullptr) {
        return r.fail(table, where + "缺少键 backend（\"catalogue\"、\"union\" 或 \"relay\"）");
    }
    const std::optional<std::string> name = node->value<std::string>();
    if (!node->is_string() || (*name != "catalogue" && *name != "union" && *name != "relay")) {
        return r.fail(*node, where + "backend 须为 \"catalogue\"、\"union\" 或 \"relay\" 之一");
    }
    kind = *name == "union"   ? BackendKind::union_api
           : *name == "relay" ? BackendKind::relay
                              : BackendKind::catalogue;
    if (kind == BackendKind::union_api && (api == nullptr || !api->make)) {
        return r.fail(*node, where + "这个平台还不能用 \"union\"，请用 \"relay\" 或 \"catalogue\"");
    }
    return true;
}

bool read_platform(const std::string& source, const toml::table& table, PlatformConfig& out, Reasons& r) {
    const std::string where = "[" + source + "] ";
    const union_api::Platform* api = union_api::find_platform(source);
    if (!read_backend(table, where, api, out.backend, r)) {
        return false;
    }
    const std::vector<union_api::KeyRule> rules = keys_of(out.backend, api);
    std::map<std::string, std::string> values;
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        if (name == "backend") {
            continue;
        }
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const union_api::KeyRule& k) { return name == k.name; });
        if (rule == rules.end()) {
            return r.fail(node, where + "未知的键 " + name);
        }
        if (!read_key(node, where, *rule, values[name], r)) {
            return false;
        }
    }
    for (const auto& s : rules) {
        if (s.required && values.count(s.name) == 0) {
            return r.fail(table, where + "缺少键 " + s.name);
        }
    }
    const auto take = [&](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) {
            return std::nullopt;
        }
        std::string v = it->second;
        values.erase(it);
        return v;
    };
    if (out.backend == BackendKind::relay) {
        out.relay = *take("relay");
        if (!http_address(out.relay)) {
            return r.fail(*table.get("relay"), where + "relay 须为 http:// 或 https:// 开头的地址");
        }
        out.relay_pub_id = take("pub_id");
        out.relay_sid = take("sid");
    } else if (out.backend == BackendKind::union_api) {
        out.gateway = take("gateway").value_or(api->default_gateway);
        if (!http_address(out.gateway)) {
            return r.fail(*table.get("gateway"), where + "gateway 须为 http:// 或 https:// 开头的地址");
        }
        const auto cps = take("calls_per_second");
        out.calls_per_second = cps ? std::strtod(cps->c_str(), nullptr) : api->default_calls_per_second;
        out.keys = std::move(values);
    }
    return true;
}

bool read_service(const toml::table& table, GatewayConfig& out, Reasons& r) {
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        if (name == "listen" || name == "ca_file") {
            if (!node.is_string() || node.value<std::string>()->empty()) {
                return r.fail(node, "[service] " + name + " 须为非空字符串");
            }
            if (name == "listen") {
                out.listen = *node.value<std::string>();
            } else {
                out.ca_file = *node.value<std::string>();
            }
        } else if (name == "publishers") {
            const toml::array* list = node.as_array();
            if (list == nullptr || list->empty()) {
                return r.fail(node, "[service] publishers 须为非空的推广者 pub_id 列表");
            }
            for (const toml::node& p : *list) {
                std::string id;
                if (!read_key(p, "[service] ", {"publishers", union_api::KeyKind::id, true}, id, r)) {
                    return false;
                }
                out.publishers.push_back(id);
            }
        } else if (name == "client_searches_per_minute") {
            const std::optional<std::int64_t> n = node.value<std::int64_t>();
            if (!node.is_integer() || *n < 1 || *n > 1'000'000) {
                return r.fail(node, "[service] client_searches_per_minute 须为 1 到 1000000 之间的整数");
            }
            out.client_searches_per_minute = static_cast<int>(*n);
        } else {
            return r.fail(node, "[service] 未知的键 " + name);
        }
    }
    return true;
}

bool read_tables(const toml::table& root, GatewayConfig& out, Reasons& r) {
    for (const auto& [key, node] : root) {
        const std::string name(key.str());
        const toml::table* table = node.as_table();
        const bool platform = find_platform(name) != nullptr;
        if (name != "service" && !platform) {
            return r.fail(
                node, "未知的表 [" + name + "]（可用 [service]、[taobao]、[jd]、[pdd]、[vip]、[douyin]）");
        }
        if (table == nullptr) {
            return r.fail(node, name + " 须为表 [" + name + "]");
        }
        const bool ok =
            platform ? read_platform(name, *table, out.platforms[name], r) : read_service(*table, out, r);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A credential that systemd handed the service: on a file system with ACLs (tmpfs, Debian 13) it stays
// root's and shows mode 0440, its group bits being the mask of an ACL entry for the service's user alone, in
// a directory only that user and root can read.
bool systemd_credential(const std::string& path) {
    const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (dir == nullptr || *dir != '/') {
        return false;
    }
    char* real_dir = realpath(dir, nullptr);
    char* real_file = realpath(path.c_str(), nullptr);
    const bool inside = real_dir != nullptr && real_file != nullptr &&
                        std::string(real_file).rfind(std::string(real_dir) + "/", 0) == 0;
    std::free(real_dir);
    std::free(real_file);
    return inside;
}

// Like ssh: a file that others may read or change is not trusted with secrets.
bool check_owner_and_mode(const struct stat& st, bool credential, Reasons& r) {
    if (!S_ISREG(st.st_mode)) {
        return r.fail_file("不是普通文件");
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return r.fail_file("属于另一个用户（uid " + std::to_string(st.st_uid) +
                           "）：其中有密钥，只接受属于本用户或 root 的文件");
    }
    if ((st.st_mode & (credential ? 0026 : 0066)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return r.fail_file(std::string("权限为 ") + mode +
                           "，同组或其他用户可以读写：其中有密钥，请用 chmod 600 收紧权限");
    }
    return true;
}

}  // namespace

bool parse_config(const std::string& text, const std::string& path, GatewayConfig& out, std::string& error) {
    Reasons r(path);
    out = GatewayConfig{};
    out.path = path;
    try {
        const toml::table root = toml::parse(text, path);
        if (!read_tables(root, out, r)) {
            error = r.error;
            return false;
        }
    } catch (const toml::parse_error& e) {
        error = "配置文件 " + path + " 第 " + std::to_string(e.source().begin.line) +
                " 行：不是有效的 TOML（" + std::string(e.description()) + "）";
        return false;
    }
    return true;
}

bool load_config(const std::string& path, GatewayConfig& out, std::string& error) {
    Reasons r(path);
    // Opened without blocking, so that a FIFO in its place is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        r.fail_file(std::string("无法打开（") + wholefile::system_reason(errno) + "）");
        error = r.error;
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = fstat(fd, &st) == 0 ? check_owner_and_mode(st, systemd_credential(path), r)
                                  : r.fail_file("无法读取文件信息");
    if (ok && st.st_size > (1 << 20)) {
        ok = r.fail_file("太大（超过 1 MiB）");
    }
    char buf[8192];
    for (ssize_t n = 0; ok && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR ||
                 r.fail_file(std::string("无法读取（") + wholefile::system_reason(errno) + "）");
            continue;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) {
        error = r.error;
        return false;
    }
    return parse_config(text, path, out, error);
}

}  // namespace mihuotong::service
