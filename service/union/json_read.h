// Reading a platform's JSON answer: parsed without recursion (however deep an answer nests) and with
// integers exact, and small lookups that say "absent" instead of asserting, as RapidJSON's own accessors do.
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "money.h"

namespace mihuotong::service::union_api {

// False (with RapidJSON's reason in `why`) for anything but one JSON value.
bool parse_json(const std::string& body, rapidjson::Document& doc, std::string& why);

// The same for a platform's answer: false with a malformed `error` naming RapidJSON's reason.
bool parse_answer(const std::string& body, rapidjson::Document& doc, Error& error);

// The member reached by following `path` from `v`; null when any step is missing or not an object.
const rapidjson::Value* find(const rapidjson::Value& v, std::initializer_list<const char*> path);
const rapidjson::Value* find(const rapidjson::Value* v, std::initializer_list<const char*> path);

// Text of a string, the exact digits of an integer, the shortest text that reads back as the same double for
// other numbers; nothing for other kinds and for null.
std::optional<std::string> text_of(const rapidjson::Value* v);
// An integer, or a string of decimal digits (with an optional minus sign), within int64.
std::optional<std::int64_t> integer_of(const rapidjson::Value* v);
// Yuan given as a string ("1999.00") or a JSON number (19.9).
std::optional<Money> yuan_of(const rapidjson::Value* v);
// Fen given as an integer or a string of digits.
std::optional<Money> fen_of(const rapidjson::Value* v);

// "//img.alicdn.com/x.jpg" and "http://…" become https addresses; others stay as they are.
std::string https_address(std::string_view address);

// The first of `names` that `v` holds as a text that is not empty, as an https address: the link a platform
// gives under several names, best first.
std::optional<std::string> first_address(const rapidjson::Value& v, std::initializer_list<const char*> names);

// A single id's link: true with `link` set when one was found, else false with a malformed `error`.
bool found_link(const std::optional<std::string>& found, std::string& link, Error& error);

// The products of a JSON list through `row_of`: none where the list is absent or null, false where it is not
// a list. Entries that are not objects, or that `row_of` refuses, are left out.
bool rows_of(const rapidjson::Value* list, const std::function<bool(const rapidjson::Value&, Row&)>& row_of,
             std::vector<Row>& rows);

// The JSON text of a value, compact, with its members in their order and non-ASCII left as it is.
std::string json_text(const rapidjson::Value& v);

}  // namespace mihuotong::service::union_api
