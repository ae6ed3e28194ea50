// Why an exchange with the affiliate service gave nothing usable, in Chinese a user understands: what the
// service said (its msg and code), the HTTP status of an error answer, what came instead of JSON, what the
// network did. The texts name no platform; a caller that shows several platforms names them itself.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"
#include "http.h"
#include "json.h"

namespace getdata::reasons {

// `what` names the request in every text: "搜索", "精选列表", "转链".

// The request got no answer: "搜索请求失败：连接被拒绝：…（libcurl's text）".
// Of the response's own kind.
Failure request_failed(std::string_view what, const http::Response& r);

// The answer is not JSON: binary data (with its first bytes), empty, an HTML page (with its title), cut off,
// other text (with its first characters), or JSON beyond the reader's limits. With the HTTP status.
Failure not_json(std::string_view what, const http::Response& r, const json::ParseResult& parsed);

// The answer is JSON but lacks what the request needs (`problem`, e.g. "没有 data"). When the service said
// why (a msg, or a code other than 0), that is the reason given and the service refused; else the answer is
// of the wrong shape. The HTTP status is added when it is not 2xx.
Failure unusable(std::string_view what, const http::Response& r, const json::Value& answer,
                 std::string_view problem);

// A JSON kind as people call it: "数组", "字符串", "null"...
std::string_view kind_name(const json::Value& v);

// Text from outside made safe to show on one line: invalid UTF-8 replaced, control characters shown as their
// escapes (utf8::escape_controls), cut to max_chars characters with "…".
std::string excerpt(std::string_view text, std::size_t max_chars);

}  // namespace getdata::reasons
