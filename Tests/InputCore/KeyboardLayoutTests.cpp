/*
 * Checks lookups from characters to key codes and from keyboard type numbers to physical layouts.
 * The lookups read simulated input sources passed in by each test, so results do not depend on the
 * layout of the machine running them. Absence is part of the contract: a character or type with no
 * answer gives an empty result, not a default code.
 */
#include "InputCore/KeyCodes.h"
#include "InputCore/KeyboardLayout.h"

#include "Platform/Keyboard/InputSources.h"
#include "Platform/Keyboard/KeyboardTypes.h"

#include <gtest/gtest.h>

using namespace inputcore;
namespace kb = platform::keyboard;

TEST(KeyCodes, FindsTheKeyOfACharacterInTheCurrentLayout) {
    auto us = kb::SimulatedInputSources::usOnly();
    auto french = std::make_shared<kb::SimulatedInputSources>(std::vector{kb::SimulatedInputSources::french()});
    // Lower and upper case share one key, so both spellings give 8.
    EXPECT_EQ(KeyCodes::exactCode("c", *us), 8);
    EXPECT_EQ(KeyCodes::exactCode("C", *us), 8);
    EXPECT_EQ(KeyCodes::exactCode("a", *us), 0);
    EXPECT_EQ(KeyCodes::exactCode("a", *french), 12);
    EXPECT_EQ(KeyCodes::exactCode("[", *us), 33);
    EXPECT_FALSE(KeyCodes::exactCode("é", *us)); // é needs a dead key on U.S.
    EXPECT_EQ(KeyCodes::exactCode("é", *french), 19);
    EXPECT_FALSE(KeyCodes::exactCode("!", *us)); // only with shift
    // The middle argument is the fallback: it comes back when the layout has no plain key for the
    // character, and is ignored when it does.
    EXPECT_EQ(KeyCodes::code("é", 99, *us), 99);
    EXPECT_EQ(KeyCodes::code("v", 99, *us), 9);
}

// Malformed layout bytes, a source with no layout data and an empty source list must all end as an
// empty result.
TEST(KeyCodes, AbsentWithoutReadableLayout) {
    kb::InputSource broken{"x.broken", "Broken", true, true, kb::LayoutData{1, 2, 3}};
    kb::InputSource none{"x.none", "None", true, true, std::nullopt};
    EXPECT_FALSE(KeyCodes::exactCode("a", kb::SimulatedInputSources({broken})));
    EXPECT_FALSE(KeyCodes::exactCode("a", kb::SimulatedInputSources({none})));
    EXPECT_FALSE(KeyCodes::exactCode("a", kb::SimulatedInputSources({})));
}

TEST(KeyboardLayout, FromKeyboardTypeAndRawValues) {
    EXPECT_EQ(keyboardLayout::fromKeyboardType(kb::kKeyboardTypeANSI), KeyboardLayout::ansi);
    EXPECT_EQ(keyboardLayout::fromKeyboardType(kb::kKeyboardTypeISO), KeyboardLayout::iso);
    EXPECT_EQ(keyboardLayout::fromKeyboardType(kb::kKeyboardTypeJIS), KeyboardLayout::jis);
    // 0x10000 + 41 keeps 41 after masking with 0xFFFF, which is an ISO type.
    EXPECT_EQ(keyboardLayout::fromKeyboardType(0x10000 + 41), KeyboardLayout::iso); // low 16 bits only
    EXPECT_FALSE(keyboardLayout::fromKeyboardType(0));
    EXPECT_FALSE(keyboardLayout::fromKeyboardType(1000));
    EXPECT_EQ(keyboardLayout::title(KeyboardLayout::iso), "ISO (European)");
    EXPECT_EQ(support::decode<KeyboardLayout>(support::JSONValue("iso")), KeyboardLayout::iso);
    // Raw values are case-sensitive.
    EXPECT_FALSE(support::decode<KeyboardLayout>(support::JSONValue("ISO")));
    EXPECT_EQ(*support::writeJSON(support::encode(KeyboardLayout::jis), {.escapeSlashes = true}), "\"jis\"");
}
