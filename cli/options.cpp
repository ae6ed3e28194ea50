#include "options.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>

#include "getdata/utf8.h"
#include "option_text.h"

namespace cli {

using getdata::Platform;

const Platform default_platforms[5] = {Platform::Jd, Platform::Pdd, Platform::Taobao, Platform::Vip,
                                       Platform::Douyin};

Checked<std::vector<Platform>> parse_platforms(std::string_view list) {
    using Result = Checked<std::vector<Platform>>;
    std::vector<Platform> platforms;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item =
            list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        if (item.empty()) {
            return Result::fail("平台列表中有空项：" + quoted(list));
        }
        const auto p = getdata::platform_from_source(item);
        if (!p) {
            return Result::fail("未知平台 " + quoted(item) + "，可选 jd、pdd、taobao、vip、douyin");
        }
        if (std::find(platforms.begin(), platforms.end(), *p) != platforms.end()) {
            return Result::fail("平台 " + quoted(item) + " 重复");
        }
        platforms.push_back(*p);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return Result::ok(std::move(platforms));
}

namespace {

Checked<Platform> single_platform(std::string_view text, std::string_view choices) {
    using Result = Checked<Platform>;
    Checked<std::vector<Platform>> list = parse_platforms(text);
    if (!list.value)
        return Result::fail(std::move(list.error));
    if (list.value->size() != 1)
        return Result::fail("只能指定一个平台（" + std::string(choices) + "），收到 " + quoted(text));
    return Result::ok(list.value->front());
}

}  // namespace

Checked<Platform> parse_platform(std::string_view text) {
    return single_platform(text, "jd、pdd、taobao、vip 或 douyin");
}

Checked<Platform> parse_featured_platform(std::string_view text) {
    Checked<Platform> one = single_platform(text, "taobao、jd、pdd 或 vip");
    if (one.value == Platform::Douyin)
        return Checked<Platform>::fail("抖音（douyin）没有精选列表");
    return one;
}

Checked<long long> parse_bounded(std::string_view text, long long min, long long max, std::string_view what) {
    using Result = Checked<long long>;
    const std::string range = max == std::numeric_limits<long long>::max()
                                  ? "不小于 " + std::to_string(min)
                                  : std::to_string(min) + " 到 " + std::to_string(max);
    long long v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (!text.empty() && text.front() == '+')
        ++first;  // from_chars takes no plus sign
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (text.empty() || ptr != last || ec == std::errc::invalid_argument) {
        return Result::fail(std::string(what) + "必须是整数（" + range + "），收到 " + quoted(text));
    }
    // Digits beyond what a number can hold are too large (or, after "-", too small), not "out of range".
    const bool negative = text.front() == '-';
    if ((ec == std::errc::result_out_of_range && !negative) ||
        (ec != std::errc::result_out_of_range && v > max)) {
        return Result::fail(std::string(what) + "太大（最大为 " + std::to_string(max) + "），收到 " +
                            quoted(text));
    }
    if (ec == std::errc::result_out_of_range || v < min) {
        return Result::fail(std::string(what) + "太小（" + range + "），收到 " + quoted(text));
    }
    return Result::ok(v);
}

Checked<std::string> parse_digits(std::string_view text, std::size_t n, std::string_view what) {
    using Result = Checked<std::string>;
    if (text.size() != n || !all_digits(text)) {
        return Result::fail(std::string(what) + "必须是 " + std::to_string(n) + " 位数字，收到 " +
                            quoted(text));
    }
    return Result::ok(std::string(text));
}

namespace {

Checked<std::string> one_of(std::string_view text, std::initializer_list<std::string_view> known,
                            std::string_view choices) {
    for (std::string_view k : known) {
        if (text == k)
            return Checked<std::string>::ok(std::string(text));
    }
    return Checked<std::string>::fail("未知输出格式" + quoted(text) + "，可选 " + std::string(choices));
}

}  // namespace

Checked<std::string> parse_format(std::string_view text) {
    return one_of(text, {"table", "json", "csv"}, "table、json、csv");
}

Checked<std::string> parse_product_format(std::string_view text) {
    return one_of(text, {"table", "json", "csv", "text"}, "table、json、csv、text");
}

Checked<std::string> parse_non_empty(std::string_view text, std::string_view what) {
    using Result = Checked<std::string>;
    if (text.empty())
        return Result::fail(std::string(what) + "不能为空");
    return Result::ok(std::string(text));
}

Checked<std::string> parse_utf8_text(std::string_view text, std::string_view what) {
    using Result = Checked<std::string>;
    Checked<std::string> non_empty = parse_non_empty(text, what);
    if (!non_empty.value)
        return non_empty;
    for (std::size_t pos = 0; pos < text.size();) {
        const getdata::utf8::Decoded d = getdata::utf8::decode(text, pos);
        if (!d.valid) {
            return Result::fail(std::string(what) + "不是有效的 UTF-8 文本（第 " + std::to_string(pos + 1) +
                                " 个字节起无法识别），请用 UTF-8 编码输入");
        }
        pos += d.size;
    }
    return non_empty;
}

// ---------------------------------------------------------------------------------------------------------
// Validators

namespace {

std::string canonical(const std::string& s) {
    return s;
}
std::string canonical(long long n) {
    return std::to_string(n);
}
std::string canonical(Platform p) {
    return std::string(getdata::platform_info(p).source);
}
std::string canonical(const std::vector<Platform>& list) {
    std::string out;
    for (Platform p : list)
        out += (out.empty() ? "" : ",") + canonical(p);
    return out;
}

template <class Check>
CLI::Validator canonical_validator(Check check, std::string description) {
    return commandline::validator(
        check, [](const auto& value) { return canonical(value); }, std::move(description));
}

}  // namespace

CLI::Validator platform_list() {
    return canonical_validator(parse_platforms, "平台列表");
}

CLI::Validator one_platform() {
    return canonical_validator(parse_platform, "平台");
}

CLI::Validator featured_platform() {
    return canonical_validator(parse_featured_platform, "有精选列表的平台");
}

CLI::Validator bounded(long long min, long long max, std::string what) {
    return canonical_validator([=](std::string_view v) { return parse_bounded(v, min, max, what); }, what);
}

CLI::Validator digits(std::size_t n, std::string what) {
    return canonical_validator([=](std::string_view v) { return parse_digits(v, n, what); }, what);
}

CLI::Validator output_format() {
    return canonical_validator(parse_format, "输出格式");
}

CLI::Validator product_output_format() {
    return canonical_validator(parse_product_format, "输出格式");
}

CLI::Validator service_url() {
    return canonical_validator(parse_service_url, "服务地址");
}

CLI::Validator non_empty(std::string what) {
    return canonical_validator([=](std::string_view v) { return parse_non_empty(v, what); }, what);
}

CLI::Validator utf8_text(std::string what) {
    return canonical_validator([=](std::string_view v) { return parse_utf8_text(v, what); }, what);
}

CLI::Validator resolve_entry() {
    return canonical_validator(parse_resolve, "主机:端口:地址");
}

}  // namespace cli
