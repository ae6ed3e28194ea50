#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json.h"

namespace getdata::json {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void write_value(Writer& w, const Value& v) {
    switch (v.kind) {
        case Kind::Null:
            w.Null();
            break;
        case Kind::False:
            w.Bool(false);
            break;
        case Kind::True:
            w.Bool(true);
            break;
        case Kind::Integer:
        case Kind::Number:
            w.RawValue(v.text.data(), v.text.size(), rapidjson::kNumberType);
            break;
        case Kind::String:
            w.String(v.text.data(), static_cast<rapidjson::SizeType>(v.text.size()));
            break;
        case Kind::Array:
            w.StartArray();
            for (const Value& item : v.items)
                write_value(w, item);
            w.EndArray();
            break;
        case Kind::Object:
            w.StartObject();
            for (const Member& m : v.members) {
                w.Key(m.key.data(), static_cast<rapidjson::SizeType>(m.key.size()));
                write_value(w, m.value);
            }
            w.EndObject();
            break;
    }
}

}  // namespace

std::string write(const Value& v) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    write_value(w, v);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace getdata::json
