#include "Support/Unicode.h"

#include <unicode/locid.h>

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace support::unicode {

namespace {
icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
} // namespace

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    icu::UnicodeString t = fromUTF8(text), p = fromUTF8(part);
    t.foldCase();
    p.foldCase();
    return t.indexOf(p) >= 0;
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString t = fromUTF8(text);
    // The root locale's rules, whatever the process locale: identifiers compared in lower case
    // must not change meaning under, say, a Turkish locale ("LIFT" stays "lift").
    t.toLower(icu::Locale::getRoot());
    std::string out;
    t.toUTF8String(out);
    return out;
}

bool isWhiteSpace(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString t = fromUTF8(text);
    if (U_FAILURE(status)) return static_cast<std::size_t>(t.countChar32());
    it->setText(t);
    std::size_t n = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++n;
    return n;
}

std::size_t utf16Length(std::string_view text) { return static_cast<std::size_t>(fromUTF8(text).length()); }

} // namespace support::unicode
