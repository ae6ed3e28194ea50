#include "json.h"

#include <mihuotong/config.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "jsonwords/json_words.h"
#include "utf8.h"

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

// The reader is RapidJSON's, with numbers handed over as the text that came. Two things it refuses that an
// answer may hold, and for those alone the whole text goes through the stand-in pass below first (RapidJSON
// 1.1.0):
//   - an integer, or an exponent, of more than about 308 digits (kParseErrorNumberTooBig, code 13): it still
//     works out the number's value while it reads;
//   - an escaped high surrogate without its low half (kParseErrorStringUnicodeSurrogateInvalid, code 9).
// An escaped lone low surrogate it lets through, as the three bytes ED B0..BF xx; the handler turns those
// into U+FFFD (the text was valid UTF-8 before, so nothing else can have made them).
bool needs_stand_ins(rapidjson::ParseErrorCode code) {
    return code == rapidjson::kParseErrorNumberTooBig ||
           code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
}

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

// The stand-in pass: every number replaced by 0, its literal noted in order, so that numbers of any length or
// exponent come through exactly; escaped lone surrogates replaced by an escaped U+FFFD.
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

// Whether the text escapes a low surrogate (\uDC00 to \uDFFF) anywhere: only then can the reader hand one
// over alone. One memchr pass, since answers hold few backslashes.
bool escapes_low_surrogate(std::string_view s) {
    for (std::size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', i + 2)) {
        if (i + 3 < s.size() && s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D') &&
            std::string_view("cdefCDEF").find(s[i + 3]) != std::string_view::npos)
            return true;
    }
    return false;
}

// A string or key as the reader hands it over, with the encoded lone low surrogates that it lets through
// (ED B0..BF xx) replaced by U+FFFD when there may be any.
std::string string_text(const char* s, std::size_t n, bool repair) {
    std::string out(s, n);
    if (!repair)
        return out;
    for (std::size_t at = out.find('\xED'); at != std::string::npos; at = out.find('\xED', at + 1)) {
        if (at + 2 < out.size() && static_cast<unsigned char>(out[at + 1]) >= 0xA0)
            out.replace(at, 3, utf8::replacement);
    }
    return out;
}

// Builds Values from the reader's events. Containers under construction sit on a stack of their own, moved
// into their parent when they close. With stand-ins, the reader sees 0 for every number and the literals come
// from the original text.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  public:
    // Direct reading: `repair_low_surrogates` when the text may escape one.
    Builder(const Limits& limits, bool repair_low_surrogates)
        : limits_(limits), repair_(repair_low_surrogates) {}
    // Reading the stand-in text: the literals are those of `source` at `stand_ins`.
    Builder(const Limits& limits, std::string_view source, const std::vector<Span>* stand_ins)
        : limits_(limits), source_(source), stand_ins_(stand_ins) {}

    bool Null() { return add(Value(Kind::Null)); }
    bool Bool(bool b) { return add(Value(b ? Kind::True : Kind::False)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (!stand_ins_)
            return add(Value::number(std::string(s, n)));
        if (next_number_ >= stand_ins_->size())
            return false;
        const Span sp = (*stand_ins_)[next_number_++];
        return add(Value::number(std::string(source_.substr(sp.offset, sp.length))));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return add(Value::string(string_text(s, n, repair_)));
    }
    bool StartObject() { return open(Kind::Object); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (!count())
            return false;
        keys_.push_back(string_text(s, n, repair_));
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

    const Limits limits_;
    bool repair_ = false;
    std::string_view source_;
    const std::vector<Span>* stand_ins_ = nullptr;
    std::size_t next_number_ = 0;
    std::size_t values_ = 0;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    std::optional<Value> root_;
};

bool json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One pass of the reader over `text`; `code` tells why it was refused, when it was.
ParseResult read(std::string_view text, Builder& builder, rapidjson::ParseErrorCode* code) {
    ParseResult r;
    rapidjson::Reader reader;
    // Read in place from a copy that ends in NUL: the reader decodes strings into it, and the handler copies
    // each one only once.
    std::string buffer(text);
    rapidjson::InsituStringStream stream(buffer.data());
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
    *code = ok.Code();
    if (!ok) {
        if (builder.too_deep || builder.too_many) {
            r.refusal = Refusal::limit;
            r.error = builder.too_deep ? "嵌套层数超过上限" : "值的个数超过上限";
        } else if (ok.Code() == rapidjson::kParseErrorDocumentEmpty) {
            r.refusal = Refusal::empty;
            r.error = "没有内容";
        } else if (ok.Offset() >= text.size()) {
            r.refusal = Refusal::cut_short;
            r.error = "内容在第 " + std::to_string(text.size()) + " 字节处中断，JSON 不完整";
        } else {
            r.refusal = Refusal::syntax;
            r.error = "第 " + std::to_string(ok.Offset()) + " 字节处格式错误：" +
                      mihuotong::jsonwords::syntax_error(ok.Code());
        }
        return r;
    }
    // A NUL byte reads as the end to the reader: the real end is checked here.
    for (std::size_t i = stream.Tell(); i < text.size(); ++i) {
        if (!json_space(text[i])) {
            r.refusal = Refusal::syntax;
            r.error = "第 " + std::to_string(i) + " 字节处格式错误：" +
                      mihuotong::jsonwords::syntax_error(rapidjson::kParseErrorDocumentRootNotSingular);
            return r;
        }
    }
    r.value = builder.take();
    if (!r.value) {
        r.refusal = Refusal::empty;
        r.error = "没有内容";
    }
    return r;
}

}  // namespace

ParseResult parse(std::string_view raw, const Limits& limits) {
    ParseResult r;
    if (raw.size() > limits.max_bytes) {
        r.refusal = Refusal::limit;
        r.error = "长度超过 " + std::to_string(limits.max_bytes) + " 字节的上限";
        return r;
    }
    std::string repaired;
    std::string_view text = raw;
    if (!utf8::valid(raw)) {
        repaired = utf8::replace_invalid(raw);
        text = repaired;
    }
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());

    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    {
        Builder direct(limits, escapes_low_surrogate(text));
        r = read(text, direct, &code);
    }
    if (r.value || !needs_stand_ins(code))
        return r;
    const Prepared p = prepare(text, limits.max_values);
    if (p.too_many) {
        r.refusal = Refusal::limit;
        r.error = "值的个数超过上限";
        return r;
    }
    Builder builder(limits, text, &p.numbers);
    return read(p.text, builder, &code);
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
