#pragma once
// A line of text as it is drawn from left to right: the characters in the order the Unicode
// bidirectional algorithm places them on a left-to-right line (the app's pages are laid out
// left to right), with the direction characters themselves, which draw nothing, left out.

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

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

} // namespace drawn
