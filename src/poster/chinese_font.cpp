#include <fontconfig/fontconfig.h>

#include <memory>

#include "poster.h"

namespace poster {

namespace {

const FcChar8* const simplified_chinese = reinterpret_cast<const FcChar8*>("zh-cn");

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct LangSetDeleter {
    void operator()(FcLangSet* s) const { FcLangSetDestroy(s); }
};

bool covers_simplified_chinese(const FcPattern* font) {
    FcLangSet* covered = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &covered) == FcResultMatch &&
           FcLangSetHasLang(covered, simplified_chinese) == FcLangEqual;
}

struct CharSetDeleter {
    void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};

// The fonts fontconfig prefers for the language, best first, with the user's and the system's rules
// applied; `coverage`, when given, gets what they draw together (the fonts Qt may fall back on).
std::unique_ptr<FcFontSet, FontSetDeleter> fonts_for_chinese(
    std::unique_ptr<FcCharSet, CharSetDeleter>* coverage) {
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    std::unique_ptr<FcLangSet, LangSetDeleter> languages(FcLangSetCreate());
    if (!pattern || !languages || !FcLangSetAdd(languages.get(), simplified_chinese) ||
        !FcPatternAddLangSet(pattern.get(), FC_LANG, languages.get())) {
        return nullptr;
    }
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcCharSet* covered = nullptr;
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontSort(nullptr, pattern.get(), FcFalse, coverage ? &covered : nullptr, &result));
    if (coverage)
        coverage->reset(covered);
    return fonts;
}

// The first family that really covers the language. Fontconfig's plain match would name a font without
// Chinese (DejaVu Sans) on a system that has none.
QString find_family() {
    const std::unique_ptr<FcFontSet, FontSetDeleter> fonts = fonts_for_chinese(nullptr);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (covers_simplified_chinese(fonts->fonts[i]) &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
            return QString::fromUtf8(reinterpret_cast<const char*>(family));
        }
    }
    return {};
}

}  // namespace

QString chinese_family() {
    // Fonts installed while a program runs are found by its next run.
    static const QString family = find_family();
    return family;
}

bool drawable(char32_t cp) {
    static const std::unique_ptr<FcCharSet, CharSetDeleter> coverage = [] {
        std::unique_ptr<FcCharSet, CharSetDeleter> c;
        fonts_for_chinese(&c);
        return c;
    }();
    return coverage && FcCharSetHasChar(coverage.get(), cp);
}

}  // namespace poster
