#include "signing.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace mihuotong::service::union_api {

namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string hmac_hex(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &n);
    return hex(out, n);
}

}  // namespace

std::string md5_hex(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
    return hex(out, n);
}

std::string hmac_md5_hex(std::string_view key, std::string_view data) {
    return hmac_hex(EVP_md5(), key, data);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
    return hmac_hex(EVP_sha256(), key, data);
}

std::string upper(std::string hex) {
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return hex;
}

std::string sorted_pairs(const Params& params) {
    Params sorted = without_empty(params);
    sorted.erase(
        std::remove_if(sorted.begin(), sorted.end(), [](const auto& p) { return p.first == "sign"; }),
        sorted.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, value] : sorted) {
        out += name;
        out += value;
    }
    return out;
}

Params without_empty(Params params) {
    params.erase(std::remove_if(params.begin(), params.end(), [](const auto& p) { return p.second.empty(); }),
                 params.end());
    return params;
}

std::string md5_wrapped_signature(std::string_view secret, const Params& params) {
    std::string input(secret);
    input += sorted_pairs(params);
    input += secret;
    return upper(md5_hex(input));
}

Call signed_form_call(const Params& params, const std::string& sign) {
    Params sent = without_empty(params);
    sent.emplace_back("sign", sign);
    Call call;
    call.body = form_encode(sent);
    return call;
}

std::string percent_encode(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string form_encode(const Params& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) {
            out += '&';
        }
        out += percent_encode(name);
        out += '=';
        out += percent_encode(value);
    }
    return out;
}

std::string beijing_time(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds + 8 * 3600);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace mihuotong::service::union_api
