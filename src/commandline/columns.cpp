#include "columns.h"

#include <locale.h>
#include <wchar.h>

#include "getdata/utf8.h"

namespace commandline {

namespace {

namespace utf8 = getdata::utf8;

constexpr std::string_view ellipsis_utf8 = "\xE2\x80\xA6";

// Terminal columns of characters, from glibc's tables for UTF-8: wcwidth under the C.UTF-8 locale, which this
// object makes the calling thread's for its lifetime (uselocale is per thread; the user's locale and other
// threads are left alone). A character those tables call unprintable, an invalid byte (shown as U+FFFD) among
// them, counts one column, as a terminal shows it.
class Widths {
  public:
    Widths() : previous_(utf8_locale() ? uselocale(utf8_locale()) : locale_t(0)) {}
    ~Widths() {
        if (previous_)
            uselocale(previous_);
    }
    Widths(const Widths&) = delete;
    Widths& operator=(const Widths&) = delete;

    int operator()(char32_t cp) const {
        const int w = wcwidth(static_cast<wchar_t>(cp));
        return w < 0 ? 1 : w;
    }

  private:
    static locale_t utf8_locale() {
        static const locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l;
    }
    locale_t previous_;
};

}  // namespace

int display_width(std::string_view text) {
    const Widths width_of;
    int width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        width += width_of(d.cp);
        pos += d.size;
    }
    return width;
}

std::string truncate_to_width(std::string_view text, int max_width) {
    if (display_width(text) <= max_width) {
        return std::string(text);
    }
    if (max_width < 1) {
        return {};
    }
    const Widths width_of;
    const int budget = max_width - 1;  // room left for the ellipsis
    std::string out;
    int width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        const int w = width_of(d.cp);
        if (width + w > budget)
            break;
        width += w;
        out.append(d.valid ? text.substr(pos, d.size) : utf8::replacement);
        pos += d.size;
    }
    out.append(ellipsis_utf8);
    return out;
}

}  // namespace commandline
