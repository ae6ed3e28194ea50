#include "json.h"

#include <mihuotong/config.h>
#include <rapidjson/reader.h>

#include <algorithm>

#include "json_stand_ins.h"
#include "jsonwords/json_words.h"
#include "utf8.h"

namespace getdata::json {

// Beside the reader, which makes one value per event: here the compiler can inline them into it.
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

// ---------------------------------------------------------------------------------------------------------
// Reading

namespace {

// The reader is RapidJSON's, with numbers handed over as the text that came. Two things it refuses that an
// answer may hold, and for those alone the whole text goes through the stand-in pass of
// json_stand_ins.h first (RapidJSON 1.1.0):
//   - an integer, or an exponent, of more than about 308 digits (kParseErrorNumberTooBig, code 13): it still
//     works out the number's value while it reads;
//   - an escaped high surrogate without its low half (kParseErrorStringUnicodeSurrogateInvalid, code 9).
// An escaped lone low surrogate it lets through, as the three bytes ED B0..BF xx; the handler turns those
// into U+FFFD (the text was valid UTF-8 before, so nothing else can have made them).
bool needs_stand_ins(rapidjson::ParseErrorCode code) {
    return code == rapidjson::kParseErrorNumberTooBig ||
           code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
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

}  // namespace getdata::json
