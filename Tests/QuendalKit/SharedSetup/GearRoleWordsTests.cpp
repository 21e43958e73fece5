// Gear role words and model names as people write them.

#include "QuendalKit/SharedSetup/GearRoleWords.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace quendalkit;

// Table tests for ShelfRanking's two text helpers. normalizedRole trims, lowercases and maps
// plurals and synonyms to one role word, as "headphones" to "speaker"; a word it does not know
// comes back lowercased, as "Tablet" to "tablet". same compares two model names after trimming and
// case folding. A further test switches the process-wide ICU locale to show that the role result
// does not depend on it.
TEST(GearRoleWords, NormalizedRole) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" Keyboards ", "keyboard"}, {"\tkeyboard", "keyboard"},
        {"MICE", "mouse"},           {"Mouse", "mouse"},
        {"Monitor", "display"},      {"screen", "display"},
        {"displays", "display"},     {"headphones", "speaker"},
        {"Output", "speaker"},       {"speakers", "speaker"},
        {"mic", "microphone"},       {"Microphones", "microphone"},
        {"Tablet", "tablet"},        {"", ""},
        {" \t\u00A0", ""},           {"\u3000Speaker\u2003", "speaker"},
        {"INPUT", "input"},          {"mic\n", "mic\n"}, // a line break is not trimmed
        {"ÉCRAN", "écran"},          {"Z-Tablet_9", "z-tablet_9"},
    };
    for (const auto& [role, kind] : cases) EXPECT_EQ(ShelfRanking::normalizedRole(role), kind) << role;
}

// Turkish casing lowers "I" to a dotless "ı", so a locale-dependent "MICE" would miss the synonym
// table.
TEST(GearRoleWords, NormalizedRoleIgnoresTheProcessLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr_TR"), status);
    EXPECT_EQ(ShelfRanking::normalizedRole("MICE"), "mouse"); // not "mıce"
    // The default locale is shared by the whole process, so it is put back; the check above is an
    // EXPECT, which lets this line run even when it fails.
    icu::Locale::setDefault(before, status);
}

TEST(GearRoleWords, Same) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    // Spaces at the ends are ignored but inner ones count, so "Desk  Mic" differs from "Desk Mic".
    // "STRASSE" matches "straße" through full case folding, where ß becomes ss; plain lowercasing
    // would keep them apart.
    const Case cases[] = {
        {"Desk Mic ", "desk mic", true},   {"\tMX Keys S", "mx keys s\u00A0", true},
        {"Desk Mic", "Desk Mic 2", false}, {"STRASSE 5", "straße 5", true},
        {"Desk  Mic", "Desk Mic", false},  {"", " ", true},
        {"K-Pad", "k-pad", true}, // the Kelvin sign folds to k
        {"Model-7_X", "model-7_x", true},  {"Model 7", "Model 8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ShelfRanking::same(c.a, c.b), c.same) << c.a << " / " << c.b;
}
