#pragma once
// A line of text as it is drawn from left to right: the characters in the order the Unicode
// bidirectional algorithm places them on a left-to-right line (the app's pages are laid out
// left to right), with the direction characters themselves, which draw nothing, left out.

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drawn {

inline std::string order(std::string_view line) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), int32_t(line.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    ubidi_setPara(bidi.get(), text.getBuffer(), text.length(), UBIDI_LTR, nullptr, &status);
    std::u16string out(static_cast<std::size_t>(text.length()) + 1, u'\0');
    const int32_t n = ubidi_writeReordered(bidi.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                           UBIDI_REMOVE_BIDI_CONTROLS, &status);
    if (U_FAILURE(status)) return "(not ordered: " + std::string(u_errorName(status)) + ")";
    std::string utf8;
    icu::UnicodeString(out.data(), n).toUTF8String(utf8);
    return utf8;
}

// Every line of a text shown on several lines (as a test host reads a page), in drawn order.
inline std::string lines(std::string_view text) {
    std::string out;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += order(text.substr(start, end - start));
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// The page as it should be drawn when `name`, a right-to-left name, stands isolated in it
// wherever it appears: each isolated `name` as `shown` (how it draws on its own), and the first-
// strong and pop isolates, which draw nothing, left out. A `name` that is not isolated is left as
// written, so comparing drawn::lines(page) with this fails where it turned the words around it.
inline std::string withIsolated(std::string page, std::string_view name, std::string_view shown) {
    const std::string fsi = "\u2068", pdi = "\u2069";
    const std::string wrapped = fsi + std::string(name) + pdi;
    for (std::size_t at = page.find(wrapped); at != std::string::npos; at = page.find(wrapped, at + shown.size()))
        page.replace(at, wrapped.size(), shown);
    for (const std::string& mark : {fsi, pdi})
        for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at))
            page.erase(at, mark.size());
    return page;
}

// Titles written to turn the words around them (an override, an isolate left open) and a
// right-to-left one, each with how it draws on its own once isolated.
struct HostileTitle {
    const char* what;
    std::string title;
    std::string shown;
};
inline const std::string hebrewTitle = "\u05E9\u05DC\u05D5\u05DD 27Q";
inline const std::string hebrewTitleDrawn = "27Q \u05DD\u05D5\u05DC\u05E9";
inline std::vector<HostileTitle> hostileTitles() {
    return {{"an override", "Rcp \u202Eeman live", "Rcp eman live"},
            {"an isolate left open", "Rcp \u2067eman live", "Rcp eman live"},
            {"a Hebrew title", hebrewTitle, hebrewTitleDrawn}};
}

} // namespace drawn
