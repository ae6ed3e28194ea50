#include "json_read.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>

namespace mihuotong::service::union_api {

bool parse_json(const std::string& body, rapidjson::Document& doc, std::string& why) {
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag |
              rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
    if (doc.HasParseError()) {
        why = std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " (at byte " +
              std::to_string(doc.GetErrorOffset()) + ")";
        return false;
    }
    return true;
}

bool parse_answer(const std::string& body, rapidjson::Document& doc, Error& error) {
    std::string why;
    if (!parse_json(body, doc, why)) {
        error = {ErrorKind::malformed, "", "not JSON: " + why};
        return false;
    }
    return true;
}

const rapidjson::Value* find(const rapidjson::Value& v, std::initializer_list<const char*> path) {
    const rapidjson::Value* at = &v;
    for (const char* name : path) {
        if (!at->IsObject()) {
            return nullptr;
        }
        const auto it = at->FindMember(name);
        if (it == at->MemberEnd()) {
            return nullptr;
        }
        at = &it->value;
    }
    return at;
}

const rapidjson::Value* find(const rapidjson::Value* v, std::initializer_list<const char*> path) {
    return v == nullptr ? nullptr : find(*v, path);
}

std::optional<std::string> text_of(const rapidjson::Value* v) {
    if (v == nullptr || v->IsNull()) {
        return std::nullopt;
    }
    if (v->IsString()) {
        return std::string(v->GetString(), v->GetStringLength());
    }
    if (v->IsInt64()) {
        return std::to_string(v->GetInt64());
    }
    if (v->IsUint64()) {
        return std::to_string(v->GetUint64());
    }
    if (v->IsDouble()) {
        char buf[64];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v->GetDouble());
        if (ec == std::errc()) {
            return std::string(buf, end);
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer_of(const rapidjson::Value* v) {
    if (v == nullptr) {
        return std::nullopt;
    }
    if (v->IsInt64()) {
        return v->GetInt64();
    }
    if (v->IsString()) {
        const char* s = v->GetString();
        const char* end = s + v->GetStringLength();
        std::int64_t n = 0;
        const auto [at, ec] = std::from_chars(s, end, n);
        if (ec == std::errc() && at == end && at != s) {
            return n;
        }
    }
    return std::nullopt;
}

std::optional<Money> yuan_of(const rapidjson::Value* v) {
    const auto text = text_of(v);
    return text ? Money::from_yuan_text(*text) : std::nullopt;
}

std::optional<Money> fen_of(const rapidjson::Value* v) {
    const auto n = integer_of(v);
    return n ? Money::from_fen(*n) : std::nullopt;
}

std::string https_address(std::string_view address) {
    if (address.substr(0, 2) == "//") {
        return "https:" + std::string(address);
    }
    if (address.substr(0, 7) == "http://") {
        return "https://" + std::string(address.substr(7));
    }
    return std::string(address);
}

std::optional<std::string> first_address(const rapidjson::Value& v,
                                         std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto address = text_of(find(v, {name}));
        if (address && !address->empty()) {
            return https_address(*address);
        }
    }
    return std::nullopt;
}

bool found_link(const std::optional<std::string>& found, std::string& link, Error& error) {
    if (!found) {
        error = {ErrorKind::malformed, "", "answer has no link"};
        return false;
    }
    link = *found;
    return true;
}

bool rows_of(const rapidjson::Value* list, const std::function<bool(const rapidjson::Value&, Row&)>& row_of,
             std::vector<Row>& rows) {
    if (list == nullptr || list->IsNull()) {
        return true;
    }
    if (!list->IsArray()) {
        return false;
    }
    for (const rapidjson::Value& entry : list->GetArray()) {
        Row row;
        if (entry.IsObject() && row_of(entry, row)) {
            rows.push_back(std::move(row));
        }
    }
    return true;
}

std::string json_text(const rapidjson::Value& v) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    v.Accept(w);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace mihuotong::service::union_api
