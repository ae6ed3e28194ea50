// The checks of the addresses the command line takes: the service's, and curl's --resolve entries.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "mihuotong/config.h"
#include "option_text.h"
#include "options.h"

namespace cli {

namespace {

// Why `port` (the text after the host's colon) is no TCP port; empty when it is one.
std::string port_problem(std::string_view port) {
    // An IPv6 address written without brackets ends up here: "fe80::1" is split at its first
    // colon, which leaves ":1" as the port.
    if (port.find(':') != std::string_view::npos)
        return "只能有一个端口";
    const Checked<long long> number = parse_bounded(port, 1, 65535, "端口");
    return number.value && all_digits(port) ? std::string() : "的端口必须是 1 到 65535 的整数";
}

// Why an address's host and port ("127.0.0.1:18600", "[::1]:80", "union.example.cn") cannot be one; empty
// when they can.
std::string authority_problem(std::string_view authority) {
    if (authority.empty())
        return "缺少主机名";
    // Must come before the search for the colon: "user:pw@host" would otherwise be read as host
    // "user" with port "pw@host" and get the wrong reason.
    if (authority.find('@') != std::string_view::npos)
        return "不能带用户名或密码";
    std::size_t host_end = authority.find(':');
    if (authority.front() == '[') {  // an IPv6 address
        // The colons inside the brackets belong to the address, so the host ends just after "]":
        // in "[::1]:80" that is index 5, where only a colon or the end of the text may stand.
        host_end = authority.find(']');
        if (host_end == std::string_view::npos)
            return "的 IPv6 地址缺少“]”";
        ++host_end;
        if (host_end < authority.size() && authority[host_end] != ':')
            return "的 IPv6 地址后只能跟端口";
    }
    if (host_end == 0)
        return "缺少主机名";
    // Covers both forms without a port: npos when a plain host has no colon, and size() when the
    // closing bracket is last.
    if (host_end >= authority.size())
        return {};
    return port_problem(authority.substr(host_end + 1));
}

}  // namespace

Checked<std::string> parse_service_url(std::string_view text) {
    using Result = Checked<std::string>;
    const auto refuse = [&](const std::string& why) {
        return Result::fail("服务地址" + why + "，例如 " + mihuotong::config::service_url + "，收到 " +
                            quoted(text));
    };
    const bool bad_char = std::any_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed; without the cast the bytes of non-ASCII UTF-8 text would be
        // negative and pass for control characters.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
    if (bad_char)
        return refuse("中不能有空白或控制字符");
    std::size_t scheme_end = std::string_view::npos;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (text.substr(0, scheme.size()) == scheme)
            scheme_end = scheme.size();
    }
    if (scheme_end == std::string_view::npos)
        return refuse("必须以 http:// 或 https:// 开头");
    const std::string_view rest = text.substr(scheme_end);
    // Without a delimiter find_first_of gives npos, and the substr(npos) below would throw; min
    // turns it into the end of the text.
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view after = rest.substr(authority_end);
    // The program puts the request paths after the address, so it ends with the host or port; slashes after
    // them are let through and dropped.
    if (after.find_first_not_of('/') != std::string_view::npos)
        return refuse("只能有协议、主机名和端口，不能带路径、查询或片段（" + quoted(after) + "）");
    if (const std::string why = authority_problem(rest.substr(0, authority_end)); !why.empty())
        return refuse(why);
    return Result::ok(std::string(text.substr(0, scheme_end + authority_end)));
}

namespace {

// Brackets around the address are optional. inet_pton needs a null-terminated string, hence the
// copy. Only its verdict is used; the buffer has the IPv6 size, so either family fits.
bool is_ip_address(std::string_view text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    const std::string address(text);
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, address.c_str(), bytes) == 1 ||
           ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

}  // namespace

// Splits at the first two colons only, so that an IPv6 address keeps its own: "u.jd.com:443:::1"
// gives the address "::1".
Checked<std::string> parse_resolve(std::string_view text) {
    using Result = Checked<std::string>;
    const auto refuse = [&](const std::string& why) {
        return Result::fail("--resolve 的取值应为“主机:端口:地址”，例如 u.jd.com:443:127.0.0.1；" + why +
                            "，收到 " + quoted(text));
    };
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos)
        return refuse("缺少冒号");
    const std::string_view host = text.substr(0, first);
    const bool bad_host = host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
                              const auto u = static_cast<unsigned char>(c);
                              return u <= 0x20 || u == 0x7F;
                          });
    if (bad_host)
        return refuse("主机名为空或含有空白");
    // A host name has at most 253 characters (RFC 1035); libcurl would refuse a longer one only later.
    constexpr std::size_t max_host_chars = 253;
    if (host.size() > max_host_chars)
        return Result::fail("--resolve 的主机名太长：最多 " + std::to_string(max_host_chars) +
                            " 个字符，收到 " + std::to_string(host.size()) + " 个");
    const std::string_view port_text = text.substr(first + 1, second - first - 1);
    const Checked<long long> port = parse_bounded(port_text, 1, 65535, "端口");
    if (!all_digits(port_text) || !port.value)
        return refuse("端口必须是 1 到 65535 的整数");
    const std::string_view addresses = text.substr(second + 1);
    for (std::size_t start = 0;;) {
        const std::size_t comma = addresses.find(',', start);
        const std::string_view address =
            addresses.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (!is_ip_address(address))
            return refuse(quoted(address) + "不是 IP 地址");
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return Result::ok(std::string(host) + ":" + std::to_string(*port.value) + ":" + std::string(addresses));
}

}  // namespace cli
