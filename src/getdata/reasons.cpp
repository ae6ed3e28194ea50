#include "reasons.h"

#include <algorithm>
#include <cctype>

#include "utf8.h"

namespace getdata::reasons {

namespace {

// How much of the service's own words a reason quotes: a message or page title is short, and a hostile
// answer must not fill the screen.
constexpr std::size_t max_quoted_chars = 120;
constexpr std::size_t max_opening_chars = 40;

bool is_success_status(long status) {
    return status >= 200 && status < 300;
}

// "（HTTP 502）" for an error status, "" for success: the status matters to the user only when it is an
// error.
std::string status_note(long status, std::string_view more = {}) {
    std::string inside;
    if (!is_success_status(status))
        inside = "HTTP " + std::to_string(status);
    if (!more.empty())
        inside += (inside.empty() ? "" : "，") + std::string(more);
    return inside.empty() ? std::string() : "（" + inside + "）";
}

std::string quoted(std::string_view text) {
    return "“" + excerpt(text, max_quoted_chars) + "”";
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Where `needle` (lower case ASCII) first occurs in `text`, ignoring ASCII case.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle) {
    const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return lower(a) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// An HTML page: it starts with a tag, or names itself in its first bytes.
bool looks_like_html(std::string_view body) {
    const std::string_view start = trimmed(body).substr(0, 512);
    return (!start.empty() && start.front() == '<') ||
           find_ignoring_case(start, "<html") != std::string_view::npos;
}

// Bytes that text does not hold, in a body's opening: a NUL or a control character other than the breaks of
// lines, tabs and pages. Images and compressed data have them at once (PNG in its eighth byte, JPEG and gzip
// in their first four); text in an encoding other than UTF-8 has none, so it still shows as text.
bool looks_binary(std::string_view body) {
    return std::any_of(body.begin(), body.begin() + std::min<std::size_t>(body.size(), 1024), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r') || u == 0x7F;
    });
}

// "89 50 4E 47 0D 0A 1A 0A": the first bytes of a body in hexadecimal, which name most binary formats.
std::string opening_bytes(std::string_view body) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : body.substr(0, 8)) {
        const auto u = static_cast<unsigned char>(c);
        out += (out.empty() ? "" : " ") + std::string{digits[u >> 4], digits[u & 0xF]};
    }
    return out;
}

// The text of the page's <title>, or "" when it has none.
std::string_view html_title(std::string_view body) {
    const std::size_t open = find_ignoring_case(body, "<title");
    if (open == std::string_view::npos)
        return {};
    const std::size_t text = body.find('>', open);
    if (text == std::string_view::npos)
        return {};
    const std::size_t close = find_ignoring_case(body.substr(text + 1), "</title");
    return trimmed(body.substr(text + 1, close == std::string_view::npos ? 0 : close));
}

// The members that services use to say why they refused: msg (or message) and code.
std::string said_by_service(const json::Value& answer, std::string* code) {
    if (const json::Value* c = answer.find("code"); c && (c->is_numeric() || c->is_string()))
        *code = c->text;
    for (const char* key : {"msg", "message"}) {
        const json::Value* m = answer.find(key);
        if (m && m->is_string() && !trimmed(m->text).empty())
            return m->text;
    }
    return {};
}

bool is_zero_code(const std::string& code) {
    return code.empty() || code == "0";
}

}  // namespace

std::string excerpt(std::string_view text, std::size_t max_chars) {
    const std::string valid = utf8::replace_invalid(text);
    std::size_t end = 0;
    for (std::size_t chars = 0; end < valid.size() && chars < max_chars; ++chars)
        end += utf8::decode(valid, end).size;
    return utf8::escape_controls(std::string_view(valid).substr(0, end)) + (end < valid.size() ? "…" : "");
}

std::string_view kind_name(const json::Value& v) {
    switch (v.kind) {
        case json::Kind::Null:
            return "null";
        case json::Kind::False:
        case json::Kind::True:
            return "布尔值";
        case json::Kind::Integer:
        case json::Kind::Number:
            return "数字";
        case json::Kind::String:
            return "字符串";
        case json::Kind::Array:
            return "数组";
        case json::Kind::Object:
            return "对象";
    }
    return "未知的值";
}

Failure request_failed(std::string_view what, const http::Response& r) {
    return {r.failure.value_or(FailureKind::network_failed), std::string(what) + "请求失败：" + r.error};
}

Failure not_json(std::string_view what, const http::Response& r, const json::ParseResult& parsed) {
    const std::string answer = "推广服务的" + std::string(what) + "应答";
    const std::string status = r.status != 0 ? "HTTP " + std::to_string(r.status) : std::string();
    const auto note = [&](const std::string& more) {
        return "（" + status + (status.empty() || more.empty() ? "" : "，") + more + "）";
    };
    const auto failure = [](std::string text) { return Failure{FailureKind::not_json, std::move(text)}; };
    if (looks_binary(r.body)) {
        return failure(answer + "不是文字，而是 " + std::to_string(r.body.size()) + " 字节的二进制数据" +
                       note("开头的字节是 " + opening_bytes(r.body)));
    }
    switch (parsed.refusal) {
        case json::Refusal::empty:
            return failure(answer + "是空的" + note({}));
        case json::Refusal::cut_short:
            return failure(answer + "不完整，在第 " + std::to_string(r.body.size()) + " 字节处中断" +
                           note({}));
        case json::Refusal::limit:
            return failure(answer + "超出读取上限：" + parsed.error + note({}));
        case json::Refusal::none:
        case json::Refusal::syntax:
            break;
    }
    if (looks_like_html(r.body)) {
        const std::string_view title = html_title(r.body);
        return failure(answer + "是一个网页，不是 JSON" +
                       note(title.empty() ? std::string() : "网页标题" + quoted(title)));
    }
    return failure(answer + "不是 JSON" +
                   note(parsed.error + "，开头是“" + excerpt(trimmed(r.body), max_opening_chars) + "”"));
}

Failure unusable(std::string_view what, const http::Response& r, const json::Value& answer,
                 std::string_view problem) {
    std::string code;
    const std::string msg = answer.is_object() ? said_by_service(answer, &code) : std::string();
    // A code other than 0, or an error status with a message, is the service refusing the request.
    if (!is_zero_code(code) || (!msg.empty() && !is_success_status(r.status))) {
        return {FailureKind::service_refused,
                "推广服务拒绝了" + std::string(what) + "请求" +
                    (msg.empty() ? "" : "：" + excerpt(msg, max_quoted_chars)) +
                    status_note(r.status, is_zero_code(code) ? std::string() : "代码 " + excerpt(code, 20))};
    }
    std::string text =
        "推广服务的" + std::string(what) + "应答" + std::string(problem) + status_note(r.status);
    if (!msg.empty())
        text += "，服务的说明：" + quoted(msg);
    return {FailureKind::wrong_shape, text};
}

}  // namespace getdata::reasons
