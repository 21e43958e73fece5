#pragma once
// Unicode helpers over UTF-8 text (ICU underneath).

#include <cstddef>
#include <string>
#include <string_view>

namespace support::unicode {

// Whether `text` contains `part`, ignoring letter case (full case folding).
bool containsIgnoringCase(std::string_view text, std::string_view part);
// Lower-cased with locale-independent (root) rules, the same under every process locale.
std::string lowercased(std::string_view text);
// White space as regular expressions' \s sees it: tab, line feed, form feed, carriage return and \p{Z}.
bool isWhiteSpace(char32_t c);
// Decodes the code point at `offset` and moves `offset` past it; invalid bytes give U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& offset);
// User-perceived characters.
std::size_t graphemeCount(std::string_view text);
// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

} // namespace support::unicode
