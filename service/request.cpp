#include "request.h"

#include <rapidjson/reader.h>

#include <cstdint>
#include <string_view>

#include <limits>

#include "jsonwords/json_words.h"
#include "search_terms.h"

namespace mihuotong::service {
namespace {

class MembersHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MembersHandler> {
  public:
    MembersHandler(int max_depth, RequestMembers& out) : max_depth_(max_depth), out_(out) {}

    bool Null() { return scalar(JsonScalar::Kind::null, {}); }
    bool Bool(bool b) { return scalar(JsonScalar::Kind::boolean, b ? "true" : "false"); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return scalar(JsonScalar::Kind::number, {s, n});
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (std::string_view(s, n).find('\0') != std::string_view::npos) {
            nul_in_ = depth_ == 1 && key_ == "keyword" ? "关键词" : "请求中的文字";
            return false;
        }
        return scalar(JsonScalar::Kind::string, {s, n});
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (std::string_view(s, n).find('\0') != std::string_view::npos) {
            nul_in_ = "成员名";
            return false;
        }
        if (depth_ == 1) {
            key_.assign(s, n);
        }
        return true;
    }
    bool StartObject() { return open(); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() {
        if (depth_ == 0) {
            not_object_ = true;
            return false;
        }
        return open();
    }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool too_deep_ = false;
    bool not_object_ = false;
    std::string nul_in_;  // where a string held a NUL (\u0000), which no name or keyword holds

  private:
    bool scalar(JsonScalar::Kind kind, std::string text) {
        if (depth_ == 0) {
            not_object_ = true;
            return false;
        }
        if (depth_ == 1) {
            out_[key_] = JsonScalar{kind, std::move(text)};
        }
        return true;
    }
    bool open() {
        if (depth_ == 1) {
            out_[key_] = JsonScalar{JsonScalar::Kind::composite, {}};
        }
        if (++depth_ > max_depth_) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int max_depth_;
    int depth_ = 0;
    std::string key_;
    RequestMembers& out_;
};

}  // namespace

bool parse_request(const std::string& body, int max_depth, RequestMembers& out, std::string& error) {
    out.clear();
    MembersHandler handler(max_depth, out);
    rapidjson::Reader reader;
    rapidjson::StringStream in(body.c_str());
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag;
    const rapidjson::ParseResult r = reader.Parse<flags>(in, handler);
    if (!r) {
        if (handler.too_deep_) {
            error = "请求嵌套过深";
        } else if (!handler.nul_in_.empty()) {
            error = handler.nul_in_ + "含有 NUL 字符（\\u0000），无法处理";
        } else if (r.Code() == rapidjson::kParseErrorDocumentEmpty) {
            error = "请求体是空的";
        } else if (handler.not_object_) {
            error = "请求体必须是 JSON 对象";
        } else {
            error = std::string("请求体不是有效的 JSON：") + jsonwords::syntax_error(r.Code()) + "（第 " +
                    std::to_string(r.Offset() + 1) + " 个字节处）";
        }
        out.clear();
        return false;
    }
    // StringStream stops at the first NUL byte; text after it is not JSON either.
    if (in.Tell() != body.size()) {
        error = "请求体不是有效的 JSON：第 " + std::to_string(in.Tell() + 1) + " 个字节是 NUL";
        out.clear();
        return false;
    }
    // Every term of a keyword counts: one with more than a search takes is refused, not cut short.
    const auto keyword = out.find("keyword");
    if (keyword != out.end() && keyword->second.kind == JsonScalar::Kind::string) {
        const std::size_t terms = keyword_terms(keyword->second.text, SIZE_MAX).size();
        if (terms > max_keyword_terms) {
            error = "关键词最多 " + std::to_string(max_keyword_terms) + " 个词（以空格分开），这个关键词有 " +
                    std::to_string(terms) + " 个";
            out.clear();
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> member_integer(const JsonScalar& v) {
    if (v.kind != JsonScalar::Kind::number && v.kind != JsonScalar::Kind::string) {
        return std::nullopt;
    }
    const std::string& s = v.text;
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) {
        i = 1;
    }
    if (i == s.size()) {
        return std::nullopt;
    }
    constexpr std::int64_t cap = std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return std::nullopt;
        }
        value = std::min<std::int64_t>(cap, value * 10 + (s[i] - '0'));
    }
    return negative ? -value : value;
}

}  // namespace mihuotong::service
