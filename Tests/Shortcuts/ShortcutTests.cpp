/*
 * Checks Shortcut as a value: its displayed text, its equality and hashing, the range of key codes
 * it accepts and its JSON form. The modifier bits are kept as given, even those with no meaning
 * here, while display shows just the four it knows. Key codes and modifiers are 32-bit unsigned,
 * and both make and the JSON decoder refuse what does not fit instead of cutting it down.
 */
#include "Shortcuts/Shortcut.h"

#include "Platform/Keyboard/InputSources.h"

#include <gtest/gtest.h>
#include <unordered_set>

using shortcuts::Shortcut;
namespace kb = platform::keyboard;

namespace {
struct DisplayCase {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
    const char* shown;
};
} // namespace

TEST(Shortcut, DisplayPutsModifiersInFixedOrderBeforeTheKey) {
    auto us = kb::SimulatedInputSources::usOnly();
    const DisplayCase cases[] = {
        {49, 0, "Space"},
        {122, Shortcut::cmd, "⌘F1"},
        {123, Shortcut::cmd | Shortcut::shift | Shortcut::opt | Shortcut::ctrl, "⌃⌥⇧⌘←"},
        {123, Shortcut::ctrl | Shortcut::opt, "⌃⌥←"},
        {9, Shortcut::shift | Shortcut::cmd, "⇧⌘V"},
        {0, 0, "A"},
        {255, Shortcut::cmd, "⌘Key 255"},
        // Bits outside the four known modifiers are not shown.
        {49, 1u << 0 | 1u << 10 | 1u << 20, "Space"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shortcut(c.keyCode, c.modifiers).display(*us), c.shown) << c.keyCode << "/" << c.modifiers;
    }
}

TEST(Shortcut, UnknownModifierBitsStillCountForEqualityAndHashing) {
    Shortcut plain(49, 0), odd(49, 1u << 20);
    EXPECT_NE(plain, odd);
    // Three values go in and two stay, because the third equals plain. The unknown bit keeps odd
    // apart from it.
    std::unordered_set<Shortcut> set{plain, odd, Shortcut(49, 0)};
    EXPECT_EQ(set.size(), 2u);
    // These are bits 8, 9, 11 and 12. Bit 10 lies between them unused, and the display test sets
    // it to see that it is ignored.
    EXPECT_EQ(Shortcut::cmd, 256u);
    EXPECT_EQ(Shortcut::shift, 512u);
    EXPECT_EQ(Shortcut::opt, 2048u);
    EXPECT_EQ(Shortcut::ctrl, 4096u);
}

TEST(Shortcut, MakeAcceptsOnlyKeyCodesThatFitIn32UnsignedBits) {
    EXPECT_EQ(Shortcut::make(0, 0), Shortcut(0, 0));
    // The largest 32-bit value is still accepted. One more, 4294967296, would become 0 if it were
    // narrowed without a check.
    EXPECT_EQ(Shortcut::make(4'294'967'295LL, Shortcut::cmd), Shortcut(4'294'967'295u, Shortcut::cmd));
    EXPECT_FALSE(Shortcut::make(-1, 0));
    EXPECT_FALSE(Shortcut::make(4'294'967'296LL, 0));
}

TEST(Shortcut, JSONRoundTripsAndRequiresBothKeys) {
    Shortcut s(123, Shortcut::ctrl | Shortcut::opt);
    auto bytes = support::encodeJSON(s);
    ASSERT_TRUE(bytes);
    // Compared as text, so the order of the keys is fixed too. The modifiers are 4096 for control
    // plus 2048 for option, 6144.
    EXPECT_EQ(*bytes, R"({"keyCode":123,"modifiers":6144})");
    EXPECT_EQ(support::decodeJSON<Shortcut>(*bytes).value(), s);

    const char* refused[] = {
        R"({"keyCode":49})",                       // no modifiers
        R"({"modifiers":256})",                    // no key code
        R"({"keyCode":-1,"modifiers":0})",         // negative
        R"({"keyCode":4294967296,"modifiers":0})", // too large
        R"({"keyCode":49.5,"modifiers":0})",       // not whole
        R"({"keyCode":true,"modifiers":0})",       // a boolean is not a number
        R"({"keyCode":"49","modifiers":0})",       // a text is not a number
        R"({"keyCode":49,"modifiers":null})",      // null
    };
    for (const char* json : refused) EXPECT_FALSE(support::decodeJSON<Shortcut>(json)) << json;
    // Keys the decoder does not know are ignored, and both numbers may reach the top of the 32-bit
    // range.
    EXPECT_EQ(support::decodeJSON<Shortcut>(R"({"keyCode":4294967295,"modifiers":4294967295,"extra":1})").value(),
              Shortcut(4'294'967'295u, 4'294'967'295u));
}
