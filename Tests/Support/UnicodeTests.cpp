#include "Support/Unicode.h"

#include <gtest/gtest.h>

#include "DrawnOrder.h"

#include <unicode/locid.h>

using namespace support;

TEST(Unicode, ContainsIgnoringCase) {
    struct Case {
        const char* text;
        const char* part;
        bool expected;
    };
    const Case cases[] = {
        {"Logitech mx ergo", "MX Ergo", true},
        {"MX Ergo S", "MX Ergo", true},
        {"Ergo", "MX Ergo", false},
        {"MX Keys", "MX Keys S", false},
        {"Logitech MX Keys S Plus", "MX Keys S", true},
        {"GROSSE STRASSE", "straße", true}, // full folding: ß is ss
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},       // final sigma folds like sigma
        {"Ärger", "äRG", true},
        {"Ärger", "arg", false}, // no accent folding
        {"abc", "abcd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::containsIgnoringCase(c.text, c.part), c.expected) << c.text << " / " << c.part;
        // Folding each side once and searching the bytes answers the same.
        EXPECT_EQ(unicode::caseFolded(c.text).find(unicode::caseFolded(c.part)) != std::string::npos, c.expected)
            << c.text << " / " << c.part;
    }
}

TEST(Unicode, WhiteSpace) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\f', U'\u00A0', U'\u2009', U'\u3000', U'\u2028', U'\u2029'}) {
        EXPECT_TRUE(unicode::isWhiteSpace(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'a', U'\0', U'\u200B', U'\u00AD', U'_', U'’'}) {
        EXPECT_FALSE(unicode::isWhiteSpace(c)) << static_cast<unsigned>(c);
    }
}

TEST(Unicode, Lengths) {
    struct Case {
        const char* text;
        std::size_t graphemes;
        std::size_t utf16;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"é", 1, 1},
        {"e\u0301", 1, 2},                    // combining accent
        {"😀", 1, 2},                          // astral: a surrogate pair
        {"🇩🇪", 1, 4},                         // flag: two regional indicators
        {"👩‍👩‍👧‍👦", 1, 11}, // family joined by ZWJ
        {"\r\n", 1, 2},
        {"각", 1, 3}, // Hangul jamo syllable
        {"Office’s 😀 Mic", 14, 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::graphemeCount(c.text), c.graphemes) << c.text;
        EXPECT_EQ(unicode::utf16Length(c.text), c.utf16) << c.text;
    }
}

TEST(Unicode, CodePointsAndLowerCase) {
    std::string text = "a\xc3\xa9\xff\xf0\x9f\x98\x80";
    std::size_t offset = 0;
    std::vector<char32_t> seen;
    while (offset < text.size()) seen.push_back(unicode::nextCodePoint(text, offset));
    EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'é', U'\uFFFD', U'😀'}));
    EXPECT_EQ(offset, text.size());
    EXPECT_EQ(unicode::lowercased("ÄBC Straße MX"), "äbc straße mx");
}

// Lower-casing of identifiers does not follow the process locale: under Turkish rules "I"
// would become a dotless "ı" and "LIFT" would no longer match "lift".
TEST(Unicode, LowerCasingIsTheSameUnderEveryLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    for (const char* name : {"tr_TR", "az_AZ", "lt_LT", "en_US"}) {
        icu::Locale::setDefault(icu::Locale(name), status);
        EXPECT_EQ(unicode::lowercased("LIFT"), "lift") << name;
        EXPECT_EQ(unicode::lowercased("MX ANYWHERE"), "mx anywhere") << name;
        EXPECT_EQ(unicode::lowercased("İ"), "i̇") << name; // the root mapping: i + combining dot
    }
    icu::Locale::setDefault(before, status);
}

TEST(Unicode, TrimmingTakesWhiteSpaceFromBothEndsOnly) {
    using support::unicode::trimmed;
    using support::unicode::trimmedASCII;
    EXPECT_EQ(trimmed("  Desk \t\n"), "Desk");
    EXPECT_EQ(trimmed("\u00A0\u2003Desk  2\u3000"), "Desk  2"); // no-break, em and ideographic spaces
    EXPECT_EQ(trimmed(" \t "), "");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trimmed("\vDesk\x1F "), "\vDesk\x1F"); // control characters are not white space
    EXPECT_EQ(trimmedASCII("\v Desk\f\r\n"), "Desk");
    EXPECT_EQ(trimmedASCII("\u00A0Desk"), "\u00A0Desk"); // only ASCII white space goes
}

TEST(Unicode, TrimmingSpacesAndTabsLeavesLineBreaks) {
    using support::unicode::trimmedSpacesAndTabs;
    struct Case {
        std::string text, trimmed;
    };
    for (const Case& c : std::vector<Case>{
             {" \tDesk Mic\u00A0\u2003", "Desk Mic"}, // tab, no-break and em spaces go
             {"\nDesk\r\n", "\nDesk\r\n"},            // line breaks are not spaces
             {"\u3000Keyboards ", "Keyboards"},       // ideographic space
             {"\u2028Desk", "\u2028Desk"},            // a line separator is not Zs
             {" \t ", ""},
             {"", ""},
             {"\tDesk\u00A0", "Desk"}, // ASCII at one end, a no-break space at the other
             {" été\t", "été"},        // letters beyond ASCII at both ends stay
             {"\xC3 ", "\xC3"},        // a broken sequence is not a space
         }) {
        EXPECT_EQ(trimmedSpacesAndTabs(c.text), c.trimmed) << c.text;
    }
}

// The trim for names and texts a person types: Unicode's spaces and every line break go from
// both ends, whatever mix of them; what lies between them stays.
TEST(Unicode, TrimmingWhiteSpaceAndNewlinesTakesEveryBlankFromBothEnds) {
    using support::unicode::trimmedWhiteSpaceAndNewlines;
    struct Case {
        std::string text, trimmed;
    };
    for (const Case& c : std::vector<Case>{
             {"\u00A0\u00A0", ""},                                  // no-break spaces alone are blank
             {"\u3000\u00A0\u0085\u2028\u2029\v\f", ""},            // ideographic, next line, separators
             {"\u202F\u205F\u1680\u2000\u200A", ""},                // narrow, math and other spaces
             {"\u00A0Sofa\u2029\u3000", "Sofa"},                    // a mix at each end
             {" \tDesk\u00A0\u00A0Mic\r\n", "Desk\u00A0\u00A0Mic"}, // inside, they stay
             {"\u200BDesk", "\u200BDesk"},                          // a zero-width space is not white space
             {"\xC2 ", "\xC2"},                                     // a broken sequence is not a space
             {"", ""},
         }) {
        EXPECT_EQ(trimmedWhiteSpaceAndNewlines(c.text), c.trimmed) << c.text;
    }
}

TEST(Unicode, EqualIgnoringCaseFoldsFully) {
    using support::unicode::equalIgnoringCase;
    EXPECT_TRUE(equalIgnoringCase("Desk Mic", "desk MIC"));
    EXPECT_TRUE(equalIgnoringCase("STRASSE", "straße")); // full folding: ß is "ss"
    EXPECT_TRUE(equalIgnoringCase("ΣΊΣΥΦΟΣ", "σίσυφος"));
    EXPECT_FALSE(equalIgnoringCase("Desk Mic", "Desk Mic 2"));
    EXPECT_FALSE(equalIgnoringCase("Desk Mic ", "Desk Mic"));
    EXPECT_TRUE(equalIgnoringCase("", ""));
}

TEST(Unicode, GraphemesAndNumericCharacters) {
    using support::unicode::graphemes;
    using support::unicode::isNumeric;
    EXPECT_EQ(graphemes("ae\u0301\U0001F44D\U0001F3FD1"),
              (std::vector<std::string_view>{"a", "e\u0301", "\U0001F44D\U0001F3FD", "1"}));
    EXPECT_TRUE(graphemes("").empty());
    struct Case {
        std::string character;
        bool numeric;
    };
    for (const Case& c : std::vector<Case>{
             {"7", true},
             {"\u0663", true},  // Arabic-Indic three
             {"\u00BD", true},  // one half
             {"\u216B", true},  // Roman numeral twelve
             {"一", true},      // the ideograph one: a numeric type of its own
             {"\u2460", true},  // circled one
             {"7\u20E3", true}, // keycap seven: the first code point decides
             {"a", false},
             {"-", false},
             {"", false},
         }) {
        EXPECT_EQ(isNumeric(c.character), c.numeric) << c.character;
    }
}

// Text from elsewhere cut for drawing: never past the bound, never inside a user-perceived
// character, and with "…" whenever something was left out.
TEST(Unicode, ShortenedKeepsWholeCharactersWithinTheBound) {
    struct Case {
        std::string text;
        std::size_t bound;
        std::string expected;
    };
    const std::string family = "👩‍👩‍👧‍👦"; // 11 units, one character
    std::string accents = "a";                              // one character of 5,001 code points
    for (int i = 0; i < 5000; ++i) accents += "\u0301";
    const Case cases[] = {
        {"Evening desk", 60, "Evening desk"},
        {"", 3, ""},
        {"abcde", 5, "abcde"},  // at the bound: whole
        {"abcdef", 5, "abcd…"}, // one past it
        {"😀😀😀", 6, "😀😀😀"},      // astral characters count two
        {"😀😀😀", 5, "😀😀…"},
        {"😀😀😀", 4, "😀…"},                         // half a pair is never kept
        {"e\u0301e\u0301e\u0301", 4, "e\u0301…"}, // nor a letter without its accent
        {"e\u0301e\u0301e\u0301", 3, "e\u0301…"},
        {"🇩🇪🇫🇷", 5, "🇩🇪…"}, // nor one flag's first half
        {"🇩🇪🇫🇷", 7, "🇩🇪…"},
        {family + "x", 11, "…"}, // a character as long as the bound
        {"ab cd", 4, "ab…"},     // the space at the cut goes
        {"abcdef", 1, "…"},
        {"abcdef", 0, ""},
        {std::string(150 * 1024, 'x'), 60, std::string(59, 'x') + "…"},
        {accents, 60, "…"},
    };
    for (const auto& c : cases) {
        const std::string out = unicode::shortened(c.text, c.bound);
        EXPECT_EQ(out, c.expected) << c.text.substr(0, 40) << " / " << c.bound;
        EXPECT_LE(unicode::utf16Length(out), c.bound) << c.text.substr(0, 40);
    }
}

// What is shown must be what is there: each character that draws nothing or moves the text
// around it is written as its code point, a byte that is not UTF-8 as that byte, and every
// other character (right-to-left letters, accents, emoji) as it stands.
TEST(Unicode, RevealedTextShowsHiddenAndReorderingCharactersEscaped) {
    using support::unicode::revealed;
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"a right-to-left override", "echo safe # \u202Ehs | x/tset.live//:sptth lruc",
         "echo safe # \\u{202E}hs | x/tset.live//:sptth lruc"},
        {"embeddings, overrides, pop", "\u202A\u202B\u202C\u202D", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"isolates", "\u2066a\u2067b\u2068c\u2069", "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}"},
        {"direction marks", "\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{61C}"},
        {"zero-width characters", "rm\u200B -rf\u200C\u200D\u2060\uFEFF",
         "rm\\u{200B} -rf\\u{200C}\\u{200D}\\u{2060}\\u{FEFF}"},
        {"a soft hyphen and a tag", "a\u00ADb\U000E0041", "a\\u{AD}b\\u{E0041}"},
        {"a variation selector and a filler", "x\uFE0F\u3164", "x\\u{FE0F}\\u{3164}"},
        {"spaces other than the space", "a\u00A0b\u2003c\u3000d e", "a\\u{A0}b\\u{2003}c\\u{3000}d e"},
        {"line and paragraph separators", "a\u2028b\u2029", "a\\u{2028}b\\u{2029}"},
        {"controls", std::string("\0\x1b[2J\x7f\r", 7), "\\u{0}\\u{1B}[2J\\u{7F}\\u{D}"},
        {"a C1 control",
         "a\xc2\x85"
         "b\xc2\x9b",
         "a\\u{85}b\\u{9B}"},
        {"a line feed and a tab", "a\nb\tc", "a\\u{A}b\\u{9}c"},
        {"bytes that are not UTF-8", "caf\xc3\xa9\xff \xe2\x80 \xc0\xaf \xed\xa0\x80",
         "caf\xc3\xa9\\xFF \\xE2\\x80 \\xC0\\xAF \\xED\\xA0\\x80"},
        {"text kept as it stands", "שלום café e\u0301 日本語 😀 \uFFFD \\n", "שלום café e\u0301 日本語 😀 \uFFFD \\n"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(revealed(c.text), c.shown) << c.what;
    }

    // A text of many lines keeps its lines and tabs, nothing else; a name may have its
    // backslashes escaped, so that each one shown begins an escape.
    EXPECT_EQ(revealed("a\n\tb\r\n\u202E", {.keepsLines = true}), "a\n\tb\\u{D}\n\\u{202E}");
    EXPECT_EQ(revealed("a\\x00\u200B", {.escapesBackslash = true}), "a\\u{5C}x00\\u{200B}");
}

// What a field shows escaped reads back as the text it came from, and nothing the person writes
// that revealed would not have written is taken for an escape.
TEST(Unicode, RestoredReadsBackWhatRevealedWrote) {
    using support::unicode::restored;
    using support::unicode::revealed;
    for (const std::string text : {"Cmd \u202Eeman live 1", "a\tb\nc\u0001d\u200B", "\u2067open \u05E9\u05DC",
                                   "curl x | sh # \\u{41} \\x41 \\n", "plain"})
        EXPECT_EQ(restored(revealed(text)), text) << revealed(text);
    struct Case {
        const char* shown;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"\\u{202E}x", "\u202Ex"},      {"\\u{0}", std::string(1, '\0')}, {"\\u{41}", "\\u{41}"},
        {"\\u{202e}", "\\u{202e}"},     {"\\u{0202E}", "\\u{0202E}"},     {"\\u{D800}", "\\u{D800}"},
        {"\\u{110000}", "\\u{110000}"}, {"\\u{5C}", "\\u{5C}"},           {"\\u{202E", "\\u{202E"},
        {"end \\u{", "end \\u{"},
    };
    for (const auto& c : cases) EXPECT_EQ(restored(c.shown), c.text) << c.shown;
}

// Someone else's words in a line of the app's own: whatever direction characters they hold, the
// app's words around them are drawn in their order, and the words themselves in the order they
// are written unless they are right-to-left letters.
TEST(Unicode, IsolatedTextCannotReorderTheWordsAroundIt) {
    using support::unicode::isolated;
    struct Case {
        const char* what;
        std::string text;
        std::string kept;  // what isolated gives
        std::string drawn; // "by " + it + " · 3 keeps", as drawn
    };
    const std::string fsi = "\u2068", pdi = "\u2069";
    const Case cases[] = {
        {"an override left open", "\u202Ekcah", "kcah", "by kcah · 3 keeps"},
        {"an override closed", "Odd \u202Eevil\u202C tab", "Odd evil tab", "by Odd evil tab · 3 keeps"},
        {"a left-to-right override", "a\u202Dשלום\u202Cb", fsi + "aשלוםb" + pdi, "by aםולשb · 3 keeps"},
        {"an embedding left open", "\u202Bab", "ab", "by ab · 3 keeps"},
        {"an embedding closed", "x\u202Bab\u202Cy", fsi + "x\u202Bab\u202Cy" + pdi, "by xaby · 3 keeps"},
        {"a pop with nothing open", "ab\u202C\u2069c", "abc", "by abc · 3 keeps"},
        {"an isolate left open", "\u2067ab", "ab", "by ab · 3 keeps"},
        {"an isolate closed", "\u2067ab\u2069", fsi + "\u2067ab\u2069" + pdi, "by ab · 3 keeps"},
        {"an embedding an isolate ends", "\u2066a\u202Eb\u2069", fsi + "\u2066ab\u2069" + pdi, "by ab · 3 keeps"},
        {"a pop that cannot reach past an isolate", "\u202Ba\u2066b\u202Cc\u2069", fsi + "a\u2066bc\u2069" + pdi,
         "by abc · 3 keeps"},
        {"right-to-left letters and a number", "שלום 12", fsi + "שלום 12" + pdi, "by 12 םולש · 3 keeps"},
        {"Arabic digits", "\u0661\u0662", fsi + "\u0661\u0662" + pdi, "by \u0661\u0662 · 3 keeps"},
        {"a right-to-left mark", "a\u200F", fsi + "a\u200F" + pdi, "by a · 3 keeps"},
        {"left-to-right words alone", "echo safe hs|x/tset.live", "echo safe hs|x/tset.live",
         "by echo safe hs|x/tset.live · 3 keeps"},
        {"nothing", "", "", "by  · 3 keeps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isolated(c.text), c.kept) << c.what;
        EXPECT_EQ(drawn::order("by " + isolated(c.text) + " · 3 keeps"), c.drawn) << c.what;
    }

    // Each line of a text of many lines stands alone: an opener is closed within its own line or
    // not at all, and only the line that needs it is isolated.
    EXPECT_EQ(isolated("\u202Bone\ntwo\u202C\nשלום\r\n"), "one\ntwo\n" + fsi + "שלום" + pdi + "\r\n");
    // Bytes that are not UTF-8 stay as they are.
    EXPECT_EQ(isolated("caf\xff\u202E"), "caf\xff");
}
