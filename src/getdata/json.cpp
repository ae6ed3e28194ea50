#include "json.h"

#include <mihuotong/config.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace getdata::json {

Value Value::string(std::string s) {
    Value v(Kind::String);
    v.text = std::move(s);
    return v;
}

Value Value::number(std::string literal) {
    const bool integer = literal.find_first_of(".eE") == std::string::npos;
    Value v(integer ? Kind::Integer : Kind::Number);
    v.text = std::move(literal);
    return v;
}

const Value* Value::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key)
            return &it->value;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8 repair

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

// Length of the well-formed sequence at s[i], or 0 when it is not one; `*bad_len` is then the length of the
// maximal subpart to replace (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* bad_len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (in(c, 0xC2, 0xDF)) {
        need = 1;
    } else if (c == 0xE0) {
        need = 2, lo = 0xA0;
    } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
        need = 2;
    } else if (c == 0xED) {
        need = 2, hi = 0x9F;
    } else if (c == 0xF0) {
        need = 3, lo = 0x90;
    } else if (in(c, 0xF1, 0xF3)) {
        need = 3;
    } else if (c == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        *bad_len = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const bool ok = i + k < s.size() &&
                        in(static_cast<unsigned char>(s[i + k]), k == 1 ? lo : 0x80, k == 1 ? hi : 0xBF);
        if (!ok) {
            *bad_len = k;
            return 0;
        }
    }
    return need + 1;
}

constexpr std::string_view replacement_char = "\xEF\xBF\xBD";

}  // namespace

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Eight plain ASCII bytes at a time: most of an answer.
        std::uint64_t chunk = 0;
        if (i + 8 <= text.size() &&
            (std::memcpy(&chunk, text.data() + i, 8), (chunk & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(text, i, &bad);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    std::size_t copied = 0;  // text before this index is already in `out` (or needs no copy yet)
    bool repaired = false;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(text, i, &bad);
        if (n) {
            i += n;
            continue;
        }
        if (!repaired) {
            out.reserve(text.size() + 16);
            repaired = true;
        }
        out.append(text.substr(copied, i - copied));
        out.append(replacement_char);
        i += bad;
        copied = i;
    }
    if (!repaired)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Numbers

bool is_number_literal(std::string_view s) {
    std::size_t i = 0;
    const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (!digit(i))
        return false;
    if (s[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == s.size();
}

namespace {

// strtod in the C locale, whatever locale the program runs in (Qt sets the user's locale).
double c_locale_strtod(const std::string& s) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(s.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> to_double(std::string_view literal) {
    if (!is_number_literal(literal))
        return std::nullopt;
    double d = 0.0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    if (ec == std::errc() && end == literal.data() + literal.size())
        return d;
    // Out of range: strtod rounds to infinity, zero or a subnormal, which is the value a double can hold.
    return c_locale_strtod(std::string(literal));
}

// ---------------------------------------------------------------------------------------------------------
// Reading

namespace {

struct Span {
    std::size_t offset;
    std::size_t length;
};

bool hex4(std::string_view s, std::size_t i, unsigned* out) {
    if (i + 4 > s.size())
        return false;
    unsigned v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const char c = s[k];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
    }
    *out = v;
    return true;
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The text handed to the reader: every number replaced by 0, its literal noted in order, so that numbers of
// any length or exponent come through exactly (the reader would refuse some); escaped lone surrogates
// replaced by an escaped U+FFFD.
struct Prepared {
    std::string text;
    std::vector<Span> numbers;
    bool too_many = false;
};

// Index of the first '"' or '\\' from i on, or s.size(): memchr keeps long strings cheap.
std::size_t next_quote_or_escape(std::string_view s, std::size_t i) {
    const char* begin = s.data() + i;
    const std::size_t n = s.size() - i;
    const void* quote = std::memchr(begin, '"', n);
    const std::size_t until_quote =
        quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - begin) : n;
    const void* escape = std::memchr(begin, '\\', until_quote);
    const std::size_t until =
        escape ? static_cast<std::size_t>(static_cast<const char*>(escape) - begin) : until_quote;
    return i + until;
}

// Copies the string starting at the quote s[i]; returns the index after it.
std::size_t copy_string(std::string_view s, std::size_t i, std::string& out) {
    out += s[i++];
    while (i < s.size()) {
        // Plain text up to the next quote or escape goes over in one piece.
        const std::size_t end = next_quote_or_escape(s, i);
        out.append(s.substr(i, end - i));
        i = end;
        if (i == s.size())
            break;
        if (s[i] == '"') {
            out += '"';
            return i + 1;
        }
        unsigned cp = 0;
        if (i + 1 < s.size() && s[i + 1] == 'u' && hex4(s, i + 2, &cp)) {
            unsigned low = 0;
            const bool high = cp >= 0xD800 && cp <= 0xDBFF;
            const bool pair = high && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' &&
                              hex4(s, i + 8, &low) && low >= 0xDC00 && low <= 0xDFFF;
            if (pair) {
                out.append(s.substr(i, 12));
                i += 12;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                out.append("\\ufffd");
                i += 6;
            } else {
                out.append(s.substr(i, 6));
                i += 6;
            }
            continue;
        }
        // Any other escape, valid or not, goes to the reader as it is.
        out.append(s.substr(i, std::min<std::size_t>(2, s.size() - i)));
        i += 2;
    }
    return i;
}

Prepared prepare(std::string_view s, std::size_t max_numbers) {
    Prepared p;
    p.text.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"') {
            i = copy_string(s, i, p.text);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i;
            while (j < s.size() && is_number_char(s[j]))
                ++j;
            const std::string_view run = s.substr(i, j - i);
            if (is_number_literal(run)) {
                if (p.numbers.size() >= max_numbers) {
                    p.too_many = true;
                    return p;
                }
                p.numbers.push_back({i, j - i});
                p.text += '0';
            } else {
                p.text.append(run);  // the reader refuses it
            }
            i = j;
        } else {
            p.text += c;
            ++i;
        }
    }
    return p;
}

// Builds Values from the reader's events. Containers under construction sit on a stack of their own, moved
// into their parent when they close.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  public:
    Builder(std::string_view source, const std::vector<Span>& numbers, const Limits& limits)
        : source_(source), numbers_(numbers), limits_(limits) {}

    bool Null() { return add(Value(Kind::Null)); }
    bool Bool(bool b) { return add(Value(b ? Kind::True : Kind::False)); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) {
        if (next_number_ >= numbers_.size())
            return false;
        const Span sp = numbers_[next_number_++];
        return add(Value::number(std::string(source_.substr(sp.offset, sp.length))));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { return add(Value::string(std::string(s, n))); }
    bool StartObject() { return open(Kind::Object); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (!count())
            return false;
        keys_.emplace_back(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Kind::Array); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    std::optional<Value> take() { return std::move(root_); }
    bool too_deep = false;
    bool too_many = false;

  private:
    bool count() {
        if (++values_ > limits_.max_values) {
            too_many = true;
            return false;
        }
        return true;
    }
    bool open(Kind k) {
        if (!count())
            return false;
        if (stack_.size() >= static_cast<std::size_t>(std::max(limits_.max_depth, 0))) {
            too_deep = true;
            return false;
        }
        stack_.emplace_back(k);
        return true;
    }
    bool close() {
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return place(std::move(v));
    }
    bool add(Value v) { return count() && place(std::move(v)); }
    bool place(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Value& parent = stack_.back();
        if (parent.kind == Kind::Array) {
            parent.items.push_back(std::move(v));
        } else {
            parent.members.push_back(Member{std::move(keys_.back()), std::move(v)});
            keys_.pop_back();
        }
        return true;
    }

    std::string_view source_;
    const std::vector<Span>& numbers_;
    const Limits limits_;
    std::size_t next_number_ = 0;
    std::size_t values_ = 0;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    std::optional<Value> root_;
};

bool json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

ParseResult parse(std::string_view raw, const Limits& limits) {
    ParseResult r;
    if (raw.size() > limits.max_bytes) {
        r.error = "长度超过 " + std::to_string(limits.max_bytes) + " 字节的上限";
        return r;
    }
    std::string repaired;
    std::string_view text = raw;
    if (!valid_utf8(raw)) {
        repaired = replace_invalid_utf8(raw);
        text = repaired;
    }
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());

    const Prepared p = prepare(text, limits.max_values);
    if (p.too_many) {
        r.error = "值的个数超过上限";
        return r;
    }
    Builder builder(text, p.numbers, limits);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(p.text.c_str());
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                               rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
    if (!ok) {
        if (builder.too_deep)
            r.error = "嵌套层数超过上限";
        else if (builder.too_many)
            r.error = "值的个数超过上限";
        else
            r.error = "格式错误（错误码 " + std::to_string(static_cast<int>(ok.Code())) + "）";
        return r;
    }
    // A NUL byte reads as the end to the reader's stream: the real end is checked here.
    for (std::size_t i = stream.Tell(); i < p.text.size(); ++i) {
        if (!json_space(p.text[i])) {
            r.error = "格式错误（第 " + std::to_string(i) + " 字节起在值之后还有内容）";
            return r;
        }
    }
    r.value = builder.take();
    if (!r.value)
        r.error = "格式错误（没有值）";
    return r;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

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
