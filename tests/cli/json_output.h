// The command line's JSON output read back in tests.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace json_output {

// The objects of the program's JSON output, in order, each as the texts of `keys` ("<null>" for null or a
// missing key, so that a test can compare them); output that is not a JSON array fails the test.
inline std::vector<std::vector<std::string>> objects(const std::string& out,
                                                     std::initializer_list<const char*> keys) {
    rapidjson::Document d;
    d.Parse(out.c_str(), out.size());
    std::vector<std::vector<std::string>> objects;
    EXPECT_TRUE(!d.HasParseError() && d.IsArray()) << out;
    if (d.HasParseError() || !d.IsArray())
        return objects;
    for (const auto& o : d.GetArray()) {
        std::vector<std::string>& texts = objects.emplace_back();
        for (const char* key : keys) {
            const bool text = o.IsObject() && o.HasMember(key) && o[key].IsString();
            texts.push_back(text ? std::string(o[key].GetString(), o[key].GetStringLength()) : "<null>");
        }
    }
    return objects;
}

}  // namespace json_output
