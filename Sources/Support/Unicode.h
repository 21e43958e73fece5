#pragma once
// Unicode helpers over UTF-8 text (ICU underneath).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace support::unicode {

// Whether `text` contains `part`, ignoring letter case (full case folding).
bool containsIgnoringCase(std::string_view text, std::string_view part);
// The text case-folded (full folding), as UTF-8; containsIgnoringCase(t, p) is
// caseFolded(t) containing caseFolded(p). For matching one text against many parts.
std::string caseFolded(std::string_view text);
// Lower-cased with locale-independent (root) rules, the same under every process locale.
std::string lowercased(std::string_view text);
// Upper-cased with the root locale's rules ("ß" becomes "SS").
std::string uppercased(std::string_view text);
// White space as regular expressions' \s sees it: tab, line feed, form feed, carriage return and \p{Z}.
bool isWhiteSpace(char32_t c);
// The text without white space (as isWhiteSpace sees it) at either end.
std::string trimmed(std::string_view text);
// The text without white space and line breaks, ASCII and Unicode, at either end: the spaces
// (general category Zs), tab, line feed, vertical tab, form feed, carriage return, next line
// (U+0085) and the line and paragraph separators. For names and texts a person types.
std::string trimmedWhiteSpaceAndNewlines(std::string_view text);
// The text without ASCII white space (space, tab, line feed, carriage return, form feed,
// vertical tab) at either end.
std::string trimmedASCII(std::string_view text);
// The text without spaces (general category Zs) and tabs at either end; line breaks stay.
std::string trimmedSpacesAndTabs(std::string_view text);
// Whether the two texts are equal once both are case-folded (full folding: "STRASSE" equals "straße").
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Decodes the code point at `offset` and moves `offset` past it; invalid bytes give U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& offset);
// User-perceived characters.
std::size_t graphemeCount(std::string_view text);
// The user-perceived characters of the text, in order, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
// Whether a user-perceived character stands for a number: its first code point has a
// Unicode numeric type (digits, and also "½", "Ⅻ" or "一").
bool isNumeric(std::string_view character);
// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);
// The text in at most `maxUnits` UTF-16 code units, for drawing: the text itself when it fits,
// else the longest run of whole user-perceived characters from its start that leaves room for
// "…" (white space at the cut dropped), then "…". It reads no further into the text than
// `maxUnits` and one code point, so a text of megabytes costs what one just past the bound does.
std::string shortened(std::string_view text, std::size_t maxUnits);
// UTF-16 text (what keyboard layouts and key events carry) as UTF-8; an unpaired surrogate
// becomes U+FFFD.
std::string fromUTF16(std::u16string_view text);
// Appends the UTF-8 form of one code point.
void appendUTF8(std::string& out, char32_t codePoint);

// How `revealed` writes a text.
struct RevealOptions {
    // Line feeds and tabs stay as they are, so a text of many lines keeps its lines; otherwise
    // they are written escaped as well (a text shown on one line).
    bool keepsLines = false;
    // A backslash is written "\u{5C}", so that every backslash shown begins an escape (a file's
    // name); otherwise it stays (a command line, where backslashes are the shell's own).
    bool escapesBackslash = false;
};

// The text as it may be shown where what is seen must be what is there: a command line before
// it runs, a file's name in a refusal. Every character that draws nothing or that changes how
// the text around it is drawn is written "\u{…}" with its code point in upper-case hexadecimal:
// controls (C0, delete and C1), format characters (among them the bidirectional embeddings,
// overrides, isolates and marks, and the zero-width ones), the other default-ignorable code
// points (variation selectors, fillers), line and paragraph separators, and spaces other than
// U+0020. A byte that is not part of well-formed UTF-8 is written "\xNN". The rest stays as it is.
std::string revealed(std::string_view text, RevealOptions options = {});
// A text shown by `revealed` (with the default options) read back, for a field that shows outside
// text as it will run and takes what the person types: each "\u{…}" that `revealed` writes (its
// code point in upper-case hexadecimal without leading zeros, of a character it escapes) becomes
// that character again; any other text, a "\u{41}" or a "\x" among it, stays as it is. So
// restored(revealed(t)) is t for every well-formed text that holds no such escape written out.
std::string restored(std::string_view shown);

// A text from outside (someone else's words: a reply, a file, a name) as it may stand in one line
// with the app's own words without reordering them. Direction overrides (U+202D, U+202E) are
// dropped with the U+202C that ends them: they draw characters in an order other than the one
// they are in. Embeddings (U+202A, U+202B) and isolates (U+2066 to U+2068) are kept only where they
// are closed (by U+202C, U+2069) before the text or its line ends; an unclosed one and a closer
// with nothing to close are dropped. A line of the text that then holds a right-to-left letter,
// an Arabic digit or a direction character is wrapped in U+2068 FIRST STRONG ISOLATE and U+2069
// POP DIRECTIONAL ISOLATE, so that it orders only itself; a line of left-to-right letters, digits
// and punctuation alone cannot move what stands beside it and is left as it is.
std::string isolated(std::string_view text);

// Whether the two texts are the same once normalised (NFC): "é" written as one code point or as
// "e" and a combining accent are equal; letter case still counts.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Orders names as people expect to see them listed: the locale's collation, letter case
// ignored, numbers by value ("Desk 2" before "Desk 10"). Make one per sort, not per comparison.
class NameOrder {
  public:
    explicit NameOrder(const std::string& localeIdentifier);
    // Whether `a` goes before `b`.
    bool operator()(std::string_view a, std::string_view b) const;

  private:
    struct Collator;
    std::shared_ptr<Collator> collator_; // none when the locale has no collation: plain byte order
};

} // namespace support::unicode
