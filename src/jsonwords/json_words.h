// What RapidJSON's reader found wrong in a text, in Chinese: the client words a service's answer with it, the
// service a client's request. No Qt.
#pragma once

#include <rapidjson/error/error.h>

namespace mihuotong::jsonwords {

// The fault that `code` names, as a phrase to follow "格式错误：" or "不是有效的 JSON："; never null.
const char* syntax_error(rapidjson::ParseErrorCode code);

}  // namespace mihuotong::jsonwords
