#include "getdata.h"
#include "json.h"

namespace getdata {

namespace {

template <typename Keys>
Lookup lookup(const json::Value& v, const Keys& keys) {
    static const json::Value empty_object(json::Kind::Object);
    Lookup r;
    const json::Value* current = &v;
    std::size_t left = keys.size();
    for (const auto& key : keys) {
        if (!current->is_object())
            return r;  // Failed
        const json::Value* member = current->find(key);
        if (--left == 0) {
            if (!member || member->is_null()) {
                r.state = Lookup::State::Absent;
            } else {
                r.state = Lookup::State::Found;
                r.value = member;
            }
            return r;
        }
        current = member ? member : &empty_object;
    }
    return r;  // no keys: Failed
}

}  // namespace

Lookup get_value(const json::Value& v, std::initializer_list<std::string_view> keys) {
    return lookup(v, keys);
}

Lookup get_value(const json::Value& v, const std::vector<std::string>& keys) {
    return lookup(v, keys);
}

}  // namespace getdata
