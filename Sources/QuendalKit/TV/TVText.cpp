/*
 * Walks the text one code point at a time, so that white space and line breaks of several bytes
 * are recognised whole and no cut falls inside a character.
 */
#include "QuendalKit/TV/TVText.h"

#include <unicode/uchar.h>

#include "Support/Unicode.h"

namespace quendalkit::tvtext {

std::string trimmedWhiteSpace(std::string_view text) {
    // A start equal to the size means no visible character was seen yet. For " tv " start becomes
    // 1 and end 3; for blanks alone end stays 0 and the result is empty.
    std::size_t start = text.size();
    std::size_t end = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t before = at;
        char32_t c = support::unicode::nextCodePoint(text, at);
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (start == text.size()) start = before;
            end = at;
        }
    }
    if (start >= end) return {};
    return std::string(text.substr(start, end - start));
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from string has unspecified contents, so it must be cleared before reuse.
        line.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t before = at;
        char32_t c = support::unicode::nextCodePoint(text, at);
        if (c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            flush(); // CR LF gives an empty line between them, which is dropped
        } else {
            line.append(text.substr(before, at - before));
        }
    }
    // Text without a final line break still has its last line pending here.
    flush();
    return lines;
}

} // namespace quendalkit::tvtext
