/*
 * Checks how a key code becomes the text shown for it, using simulated input sources in place of
 * the system's. Special keys are expected to have a fixed name whatever the layout, other keys
 * take theirs from an ASCII-capable layout in upper case, and whatever cannot be resolved ends as
 * "Key" and the number. The input sources are passed into each call, so each test picks the
 * layouts it needs.
 */
#include "Shortcuts/KeyNames.h"

#include "Platform/Keyboard/InputSources.h"

#include <gtest/gtest.h>

namespace kb = platform::keyboard;
using shortcuts::KeyNames::name;

TEST(KeyNames, SpecialKeysHaveFixedNamesOnEveryLayout) {
    // The table below has 37 rows. A special key added to the code fails here until this count is
    // changed, a reminder to give it a row too.
    EXPECT_EQ(shortcuts::KeyNames::specialCount(), 37u);
    // A layout other than US is used so that a special key wrongly looked up in the layout has a
    // chance to show.
    auto french = std::make_shared<kb::SimulatedInputSources>(std::vector{kb::SimulatedInputSources::french()});
    const std::pair<std::uint32_t, const char*> cases[] = {
        {123, "←"},   {124, "→"},   {126, "↑"},   {125, "↓"},   {36, "↩"},    {48, "⇥"},    {49, "Space"}, {51, "⌫"},
        {117, "⌦"},   {53, "⎋"},    {115, "↖"},   {119, "↘"},   {116, "⇞"},   {121, "⇟"},   {122, "F1"},   {120, "F2"},
        {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},   {100, "F8"},  {101, "F9"},   {109, "F10"},
        {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"}, {106, "F16"}, {64, "F17"},   {79, "F18"},
        {80, "F19"},  {90, "F20"},  {57, "⇪"},    {63, "fn"},   {76, "⌤"},
    };
    for (auto [code, shown] : cases) EXPECT_EQ(name(code, *french), shown) << code;
}

TEST(KeyNames, OtherKeysAreNamedByTheLayoutInUpperCase) {
    auto us = kb::SimulatedInputSources::usOnly();
    auto french = std::make_shared<kb::SimulatedInputSources>(std::vector{kb::SimulatedInputSources::french()});
    EXPECT_EQ(name(0, *us), "A");
    EXPECT_EQ(name(0, *french), "Q");
    EXPECT_EQ(name(12, *french), "A");
    EXPECT_EQ(name(19, *us), "2");
    EXPECT_EQ(name(19, *french), "É"); // upper case beyond ASCII
    EXPECT_EQ(name(33, *french), "^"); // a dead key shows its mark
    EXPECT_EQ(name(42, *us), "\\");
    EXPECT_EQ(name(83, *us), "1"); // keypad
}

TEST(KeyNames, NamesComeFromTheASCIICapableLayoutWhileTypingWithAnother) {
    auto demo = kb::SimulatedInputSources::demo();
    // The order of the two selections matters: French has to be current before Russian so that it
    // is the Latin layout remembered.
    ASSERT_EQ(demo->select("com.apple.keylayout.French"), kb::SelectResult::ok);
    ASSERT_EQ(demo->select("com.apple.keylayout.Russian"), kb::SelectResult::ok);
    EXPECT_EQ(name(0, *demo), "Q"); // French was the last Latin layout, not "Ф"
}

TEST(KeyNames, EveryFailureEndsInTheNumberedFallback) {
    auto us = kb::SimulatedInputSources::usOnly();
    EXPECT_EQ(name(255, *us), "Key 255");     // the layout maps it to nothing
    EXPECT_EQ(name(10, *us), "Key 10");       // no such key on ANSI
    EXPECT_EQ(name(65536, *us), "Key 65536"); // cannot be a layout key
    EXPECT_EQ(name(4'294'967'295u, *us), "Key 4294967295");

    // The sole source is Russian, so there is no ASCII-capable layout to name keys from, and its
    // own letters are not used instead.
    auto noLatin = std::make_shared<kb::SimulatedInputSources>(std::vector{kb::SimulatedInputSources::russian()});
    EXPECT_EQ(name(0, *noLatin), "Key 0");

    auto noData = kb::SimulatedInputSources::us();
    noData.layoutData.reset();
    EXPECT_EQ(name(0, kb::SimulatedInputSources({noData})), "Key 0");

    auto badData = kb::SimulatedInputSources::us();
    // One byte short, the layout data is present but truncated, and it has to be rejected rather
    // than read.
    badData.layoutData->resize(badData.layoutData->size() - 1);
    EXPECT_EQ(name(0, kb::SimulatedInputSources({badData})), "Key 0");

    EXPECT_EQ(name(0, kb::SimulatedInputSources({})), "Key 0");
}

// Names follow the service handed as its layout changes: each name is read afresh.
TEST(KeyNames, NamesFollowTheServiceAsItsLayoutChanges) {
    auto sources = kb::SimulatedInputSources::demo();
    ASSERT_EQ(sources->select("com.apple.keylayout.French"), kb::SelectResult::ok);
    EXPECT_EQ(name(0, *sources), "Q");
    // The same object is asked before and after the switch, so a name remembered from the first
    // call would still say "Q" here.
    ASSERT_EQ(sources->select("com.apple.keylayout.US"), kb::SelectResult::ok);
    EXPECT_EQ(name(0, *sources), "A");
}
