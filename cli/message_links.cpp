#include "message_links.h"

#include <utf8proc.h>

#include <algorithm>

#include "getdata/utf8.h"
#include "link_chars.h"

namespace cli::links {

namespace {

using getdata::Platform;

// A Taobao password's text between its currency signs: letters and digits, at least one letter (so that a
// price between two signs is none), of a length real passwords have.
constexpr std::size_t password_min_chars = 6;
constexpr std::size_t password_max_chars = 40;

// A link does not start inside a word, a host name, a path or an e-mail address.
bool may_start(std::string_view s, std::size_t pos) {
    if (pos == 0)
        return true;
    const char before = s[pos - 1];
    return !(in_host(before) || before == '_' || before == '@' || before == '/');
}

// Where a link that could run from `start` to `end` ends: punctuation at its end belongs to the sentence,
// and so does a closing bracket that no bracket in the link opened.
std::size_t trimmed_end(std::string_view s, std::size_t start, std::size_t end) {
    const std::string_view link = s.substr(start, end - start);
    long round = std::count(link.begin(), link.end(), ')') - std::count(link.begin(), link.end(), '(');
    long square = std::count(link.begin(), link.end(), ']') - std::count(link.begin(), link.end(), '[');
    while (end > start) {
        const char c = s[end - 1];
        if (std::strchr(".,:;!?'", c) != nullptr) {
            --end;
        } else if (c == ')' && round > 0) {
            --round;
            --end;
        } else if (c == ']' && square > 0) {
            --square;
            --end;
        } else {
            break;
        }
    }
    return end;
}

struct Attempt {
    std::optional<Found> found;
    std::size_t next;  // where to look on: past the link, or past what cannot start one
};

// A link that starts at s[pos], a letter or digit. An address of another host is passed over whole, so that
// one named inside its query (…?to=item.jd.com/1.html) is not taken for a link of its own.
Attempt link_at(std::string_view s, std::size_t pos) {
    std::size_t p = pos;
    while (p < s.size() && is_alpha(s[p]))
        ++p;
    const bool scheme = p > pos && s.substr(p, 3) == "://";
    std::size_t host_end = scheme ? p + 3 : pos;
    while (host_end < s.size() && in_host(s[host_end]))
        ++host_end;
    const std::string_view host = s.substr(pos, host_end - pos);
    if (!scheme && host.find('.') == std::string_view::npos)
        return {std::nullopt, std::max(host_end, pos + 1)};  // a word, not an address
    std::size_t end = host_end;
    while (end < s.size() && in_address(s[end]))
        ++end;
    end = trimmed_end(s, pos, end);
    Attempt a{identify(s.substr(pos, end - pos)), std::max(end, pos + 1)};
    if (a.found)
        a.found->offset = pos;
    return a;
}

bool is_currency_sign(const getdata::utf8::Decoded& d) {
    return d.valid && utf8proc_category(static_cast<utf8proc_int32_t>(d.cp)) == UTF8PROC_CATEGORY_SC;
}

// A Taobao password that starts with the currency sign at s[pos], `sign_size` bytes long.
std::optional<Found> password_at(std::string_view s, std::size_t pos, std::size_t sign_size) {
    const std::size_t text = pos + sign_size;
    std::size_t p = text;
    bool letter = false;
    while (p < s.size() && is_alnum(s[p]) && p - text <= password_max_chars) {
        letter = letter || is_alpha(s[p]);
        ++p;
    }
    const std::size_t chars = p - text;
    if (!letter || chars < password_min_chars || chars > password_max_chars || p >= s.size())
        return std::nullopt;
    const getdata::utf8::Decoded closing = getdata::utf8::decode(s, p);
    if (!is_currency_sign(closing))
        return std::nullopt;
    Found f;
    f.offset = pos;
    f.size = p + closing.size - pos;
    f.kind = Kind::password;
    f.platform = Platform::Taobao;
    return f;
}

}  // namespace

std::vector<Found> find(std::string_view message) {
    std::vector<Found> found;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const char c = message[pos];
        if (c == '$' || static_cast<unsigned char>(c) >= 0x80) {
            const getdata::utf8::Decoded d = getdata::utf8::decode(message, pos);
            std::optional<Found> password;
            if (is_currency_sign(d))
                password = password_at(message, pos, d.size);
            pos += password ? password->size : d.size;
            if (password)
                found.push_back(std::move(*password));
        } else if (is_alnum(c) && may_start(message, pos)) {
            Attempt a = link_at(message, pos);
            if (a.found)
                found.push_back(std::move(*a.found));
            pos = a.next;
        } else {
            ++pos;
        }
    }
    return found;
}

}  // namespace cli::links
