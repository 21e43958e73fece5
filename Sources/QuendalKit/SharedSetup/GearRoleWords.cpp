#include "QuendalKit/SharedSetup/GearRoleWords.h"

#include "Support/Unicode.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quendalkit::ShelfRanking {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kSynonyms{{
    {"speakers", "speaker"},
    {"speaker", "speaker"},
    {"headphones", "speaker"},
    {"output", "speaker"},
    {"display", "display"},
    {"displays", "display"},
    {"monitor", "display"},
    {"monitors", "display"},
    {"screen", "display"},
    {"microphone", "microphone"},
    {"microphones", "microphone"},
    {"mic", "microphone"},
    {"mouse", "mouse"},
    {"mice", "mouse"},
    {"keyboard", "keyboard"},
    {"keyboards", "keyboard"},
}};

// Most gear words are ASCII, where both the root locale's lower case and full case folding
// come down to A-Z → a-z; the shelf ranking compares thousands of them per load, so those
// skip the Unicode library.
bool gearWordIsASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char gearWordASCIILower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

std::string normalizedRole(std::string_view role) {
    std::string word = support::unicode::trimmedSpacesAndTabs(role);
    if (gearWordIsASCII(word)) std::ranges::transform(word, word.begin(), gearWordASCIILower);
    else word = support::unicode::lowercased(word);
    for (const auto& [text, kind] : kSynonyms)
        if (word == text) return std::string(kind);
    return word;
}

bool same(std::string_view a, std::string_view b) {
    const std::string x = support::unicode::trimmedSpacesAndTabs(a);
    const std::string y = support::unicode::trimmedSpacesAndTabs(b);
    if (gearWordIsASCII(x) && gearWordIsASCII(y))
        return std::ranges::equal(x, y, [](char l, char r) { return gearWordASCIILower(l) == gearWordASCIILower(r); });
    return support::unicode::equalIgnoringCase(x, y);
}

} // namespace quendalkit::ShelfRanking
