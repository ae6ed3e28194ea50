#include "jsonwords/json_words.h"

namespace mihuotong::jsonwords {

const char* syntax_error(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "值之后还有内容";
        case rapidjson::kParseErrorValueInvalid:
            return "不是有效的值";
        case rapidjson::kParseErrorObjectMissName:
            return "对象缺少成员名";
        case rapidjson::kParseErrorObjectMissColon:
            return "成员名后缺少冒号";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "对象中缺少逗号或右花括号";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "数组中缺少逗号或右方括号";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "\\u 之后不是四位十六进制数";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "无效的 UTF-16 代理对";
        case rapidjson::kParseErrorStringEscapeInvalid:
            return "无效的转义字符";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "字符串缺少结束的引号";
        case rapidjson::kParseErrorStringInvalidEncoding:
            return "字符串不是有效的 UTF-8";
        case rapidjson::kParseErrorNumberTooBig:
            return "数字太长，无法读取";
        case rapidjson::kParseErrorNumberMissFraction:
            return "小数点之后缺少数字";
        case rapidjson::kParseErrorNumberMissExponent:
            return "指数缺少数字";
        default:
            // An empty text, or a reader stopped by its handler: each caller words those itself, before this.
            return "无法读取的内容";
    }
}

}  // namespace mihuotong::jsonwords
