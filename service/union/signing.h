// Digests and encodings that the platforms' signatures are made of, over OpenSSL's libcrypto.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api.h"

namespace mihuotong::service::union_api {

std::string md5_hex(std::string_view data);  // lower-case hex
std::string hmac_md5_hex(std::string_view key, std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
std::string upper(std::string hex);

// name+value of every parameter but `sign`, sorted by name in byte order, without separators: what Taobao,
// Pinduoduo and JD sign. Parameters with an empty value are left out, as they are left out of the call.
std::string sorted_pairs(const Params& params);
// Drops the parameters with an empty value (the platforms' own SDKs never send them).
Params without_empty(Params params);

// upper(hex(MD5(secret + sorted_pairs(params) + secret))): Taobao's md5 method, JD's and Pinduoduo's only
// one.
std::string md5_wrapped_signature(std::string_view secret, const Params& params);
// A form-encoded POST of `params` (those with an empty value left out) followed by `sign`.
Call signed_form_call(const Params& params, const std::string& sign);

// application/x-www-form-urlencoded: RFC 3986's unreserved characters as they are, the rest %XX.
std::string form_encode(const Params& params);
std::string percent_encode(std::string_view s);

// "yyyy-MM-dd HH:mm:ss" in Beijing time (GMT+8, no daylight saving), as Taobao and JD want timestamps.
std::string beijing_time(std::int64_t unix_seconds);

}  // namespace mihuotong::service::union_api
