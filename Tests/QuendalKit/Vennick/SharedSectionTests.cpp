/*
 * Checks how lists of part names and free-text gear roles are turned into sections, labels, shelf
 * kinds and the gear a card shows. Most tests walk a table of inputs and expected results, and a
 * small helper wraps a part list in a card so that the card's own methods can be held against the
 * free functions. Part names match exactly, capitals included, while gear roles are normalised
 * first. Labels and shelf kinds follow different rules for the same list, so a change to one
 * should not be copied blindly to the other.
 */
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "QuendalKit/Vennick/VennickWords.h"

using namespace quendalkit;

namespace {
// Id and title are fixed, so differences in label or listing can come only from the parts. Gear
// stays empty unless a test sets it.
ShelfCard sectionCardWithParts(std::vector<std::string> parts) {
    ShelfCard card;
    card.id = "v1";
    card.title = "Desk";
    card.parts = std::move(parts);
    return card;
}
} // namespace

TEST(SharedSection, KindLabelOfPartLists) {
    // Audio with microphone reads as audio in either order, and a repeated audio still does, yet a
    // repeated microphone gets the whole-recipe label. The rule is therefore not a plain removal
    // of duplicates. Empty lists, unknown names and wrong capitals also end at "Whole recipe".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Whole recipe"},
        {{"audio"}, "Audio only"},
        {{"audio", "microphone"}, "Audio only"},
        {{"microphone", "audio"}, "Audio only"},
        {{"audio", "audio"}, "Audio only"},
        {{"microphone"}, "Microphone only"},
        {{"microphone", "microphone"}, "Whole recipe"},
        {{"keys"}, "Keys and mouse only"},
        {{"display"}, "External displays only"},
        {{"audio", "keys"}, "Whole recipe"},
        {{"Audio"}, "Whole recipe"},
        {{"typingLanguage"}, "Whole recipe"},
    };
    for (const auto& [parts, label] : cases) {
        // The printed list tells which row failed, since the loop has no other trace.
        EXPECT_EQ(sharedsection::kindLabel(parts), label) << ::testing::PrintToString(parts);
        EXPECT_EQ(sectionCardWithParts(parts).kindLabel(), label);
    }
}

TEST(SharedSection, TitlesComeFromThePartTitleTable) {
    // Walking allCases means a newly added section must have an entry in the title table and a raw
    // value that converts back to it.
    for (SharedSection s : sharedsection::allCases) {
        EXPECT_EQ(sharedsection::title(s), VennickWords::partTitle(sharedsection::rawValue(s)));
        EXPECT_EQ(sharedsection::fromRawValue(sharedsection::rawValue(s)), s);
    }
    EXPECT_EQ(sharedsection::title(SharedSection::display), "External displays");
    // A section's own name and the recipe part it belongs to can differ: microphone lies within
    // audio, and keys within input.
    EXPECT_EQ(sharedsection::recipePart(SharedSection::microphone), "audio");
    EXPECT_EQ(sharedsection::recipePart(SharedSection::keys), "input");
    EXPECT_EQ(sharedsection::fromRawValue("Keys"), std::nullopt);
}

TEST(ShelfKind, WhichKindsListACard) {
    using K = ShelfKind;
    // Two entries put a card under recipes, even when both are "keys". Audio with microphone is
    // thus listed under recipes although its label says "Audio only", and an empty list is not,
    // although its label says "Whole recipe". Display and unknown names appear under everything
    // alone.
    const std::vector<std::pair<std::vector<std::string>, std::vector<K>>> cases = {
        {{"audio", "microphone"}, {K::everything, K::recipes}},
        {{"audio"}, {K::everything, K::equalizer}},
        {{"microphone"}, {K::everything, K::microphone}},
        {{"keys"}, {K::everything, K::keysAndMouse}},
        {{"windows"}, {K::everything, K::windows}},
        {{"clipboard"}, {K::everything, K::clipboard}},
        {{"display"}, {K::everything}},
        {{}, {K::everything}},
        {{"Audio"}, {K::everything}},
        {{"keys", "keys"}, {K::everything, K::recipes}},
    };
    for (const auto& [parts, kinds] : cases) {
        std::vector<K> listed;
        // Kinds are collected in allCases order, so the expected lists must be written in that
        // order too.
        for (K k : shelfkind::allCases)
            if (shelfkind::includes(k, sectionCardWithParts(parts))) listed.push_back(k);
        EXPECT_EQ(listed, kinds) << ::testing::PrintToString(parts);
    }
    EXPECT_EQ(shelfkind::of(SharedSection::display), K::everything);
    // The raw value is the readable wording, not the enumerator's name, which is why "everything"
    // finds nothing.
    EXPECT_EQ(shelfkind::fromRawValue("Keys and mouse"), K::keysAndMouse);
    EXPECT_EQ(shelfkind::fromRawValue("everything"), std::nullopt);
}

TEST(SharedSection, GearKindsEachSectionUses) {
    using D = DeviceSignature::Kind;
    const std::vector<std::pair<SharedSection, std::vector<D>>> cases = {
        {SharedSection::audio, {D::audioOutput, D::audioInput}},
        {SharedSection::microphone, {D::audioInput}},
        {SharedSection::keys, {D::logitech}},
        {SharedSection::windows, {}},
        {SharedSection::clipboard, {}},
        {SharedSection::display, {}},
    };
    for (const auto& [section, kinds] : cases) {
        // The device kinds are probed in a fixed order, and the expected lists follow it. The
        // display section uses no device kind at all, not even the display one.
        std::vector<D> used;
        for (D k : {D::audioOutput, D::audioInput, D::display, D::logitech})
            if (sharedsection::usesGear(section, k)) used.push_back(k);
        EXPECT_EQ(used, kinds) << sharedsection::rawValue(section);
    }
}

TEST(SharedSection, GearUseByNormalisedRole) {
    struct Case {
        std::string role;
        std::vector<std::string> parts;
        bool used;
    };
    // Roles are trimmed, lowercased and accepted in the plural, and "monitor" counts as a display.
    // One matching part is enough, as with monitor against audio and display; a camera matches
    // none of the five parts listed.
    const std::vector<Case> cases = {
        {" Mic ", {"audio"}, true},
        {"microphones", {"microphone"}, true},
        {"speakers", {"audio"}, true},
        {"speaker", {"microphone"}, false},
        {"Keyboard", {"keys"}, true},
        {"mouse", {"keys"}, true},
        {"display", {"display"}, true},
        {"monitor", {"audio", "display"}, true},
        {"camera", {"audio", "keys", "display", "windows", "clipboard"}, false},
        {"keyboard", {"windows", "clipboard"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sharedsection::uses(SharedGear(c.role, "M"), c.parts), c.used) << c.role;
}

TEST(SharedSection, OnlyPartAndDisplayGear) {
    // Exactly one known part is needed: a wrong capital, an empty list or a second part gives no
    // section.
    EXPECT_EQ(sharedsection::onlyPart({"keys"}), SharedSection::keys);
    EXPECT_EQ(sharedsection::onlyPart({"Keys"}), std::nullopt);
    EXPECT_EQ(sharedsection::onlyPart({}), std::nullopt);
    EXPECT_EQ(sharedsection::onlyPart({"keys", "audio"}), std::nullopt);

    ShelfCard card = sectionCardWithParts({"microphone", "keys"});
    // Speaker A would need audio and display C would need display, and the card has neither. B and
    // D remain, in the order in which they were given.
    card.gear = {SharedGear("speaker", "A"), SharedGear("mic", "B"), SharedGear("display", "C"),
                 SharedGear("mouse", "D")};
    EXPECT_EQ(card.displayGear(), (std::vector<SharedGear>{SharedGear("mic", "B"), SharedGear("mouse", "D")}));
}
