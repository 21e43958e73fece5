#include "QuendalKit/SharedSetup/GearRoleWords.h"

#include "Support/Unicode.h"

#include <array>
#include <utility>

namespace quendalkit::ShelfRanking {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kSynonyms{{
    {"speakers", "speaker"},     {"speaker", "speaker"},       {"headphones", "speaker"},
    {"output", "speaker"},       {"display", "display"},       {"displays", "display"},
    {"monitor", "display"},      {"monitors", "display"},      {"screen", "display"},
    {"microphone", "microphone"}, {"microphones", "microphone"}, {"mic", "microphone"},
    {"mouse", "mouse"},          {"mice", "mouse"},            {"keyboard", "keyboard"},
    {"keyboards", "keyboard"},
}};
} // namespace

std::string normalizedRole(std::string_view role) {
    std::string word = support::unicode::lowercased(support::unicode::trimmedSpacesAndTabs(role));
    for (const auto& [text, kind] : kSynonyms)
        if (word == text) return std::string(kind);
    return word;
}

bool same(std::string_view a, std::string_view b) {
    return support::unicode::equalIgnoringCase(support::unicode::trimmedSpacesAndTabs(a),
                                               support::unicode::trimmedSpacesAndTabs(b));
}

} // namespace quendalkit::ShelfRanking
