/*
 * Pins the numeric values behind modifier sets and the conversions into and out of them. The raw
 * bits are shift 1, control 2, option 4, command 8 and fn 16, and system event flags and Carbon
 * masks are both translated to these. Later tests tie the bits to modifier key codes and to the
 * labels shown for keys. Stored raw values depend on these numbers, so changing a bit breaks
 * several tests at once.
 */
#include "InputCore/KeyLabel.h"
#include "InputCore/Mods.h"

#include <gtest/gtest.h>

using namespace inputcore;

TEST(Mods, FromEventFlagsKeepsOnlyTheFiveKnownModifiers) {
    struct Case {
        std::uint64_t flags;
        std::int64_t raw;
        const char* symbols;
    };
    // The second row shows the mapping: command gives 8 and fn gives 16, so the raw value is 24,
    // yet only ⌘ is printed because fn has no symbol.
    const Case cases[] = {
        {0x10000 | 0x200000, 0, ""},    // caps lock and numeric pad
        {0x100000 | 0x800000, 24, "⌘"}, // command + fn
        {0x20000 | 0x40000 | 0x80000 | 0x100000, 15, "⌃⌥⇧⌘"},
        {0x40000 | 0x2000 | 0x1, 2, "⌃"}, // device bits ignored
    };
    for (const auto& c : cases) {
        Mods m = Mods::fromCG(c.flags);
        EXPECT_EQ(m.rawValue, c.raw) << std::hex << c.flags;
        EXPECT_EQ(m.symbols(), c.symbols);
    }
    EXPECT_EQ(Mods(31).cgFlags(), 0x20000u | 0x40000 | 0x80000 | 0x100000 | 0x800000);
    // 1024 | 1 holds shift plus an unknown bit; only shift has a flag to map to.
    EXPECT_EQ(Mods(1024 | 1).cgFlags(), 0x20000u); // unknown bits never become flags
}

TEST(Mods, SymbolsOrderAndHiddenBits) {
    EXPECT_EQ(Mods(31).symbols(), "⌃⌥⇧⌘");
    EXPECT_EQ(Mods::fn.symbols(), "");
    EXPECT_EQ((Mods{Mods::command, Mods::shift}).symbols(), "⇧⌘");
    EXPECT_EQ(Mods().symbols(), "");
}

TEST(Mods, FromCarbonMask) {
    // 0x1900 is 0x1000 + 0x0800 + 0x0100, giving 2 + 4 + 8 = 14.
    EXPECT_EQ(Mods::fromCarbon(0x1900).rawValue, 14); // control, option, command
    EXPECT_EQ(Mods::fromCarbon(0x0200).rawValue, 1);
    EXPECT_EQ(Mods::fromCarbon(0x0400 | 0x2000 | 0x4000 | 0x8000).rawValue, 0); // alpha lock, right-hand bits
}

TEST(Mods, SetAlgebraIsBitwise) {
    // The raw values are a = 3 and b = 9, so the union is 11 and the symmetric difference is 10,
    // with the shared shift bit dropped.
    const Mods a{Mods::control, Mods::shift}, b{Mods::shift, Mods::command};
    EXPECT_EQ((a | b).rawValue, 11);
    EXPECT_EQ((a & b), Mods::shift);
    EXPECT_EQ(a.symmetricDifference(b).rawValue, 10);
    EXPECT_EQ(a - b, Mods::control);
    EXPECT_TRUE(Mods::shift.isSubset(a));
    EXPECT_TRUE(a.isSuperset(Mods::control));
    EXPECT_TRUE(Mods::control.isDisjoint(Mods::command));
    EXPECT_EQ(Mods::main, Mods::hyper);
    EXPECT_EQ(Mods::main.rawValue, 15);
}

TEST(ModifierKey, TableAndLeftHandCodes) {
    EXPECT_EQ(ModifierKey::table().size(), 9u);
    EXPECT_EQ(ModifierKey::mods(54), Mods::command);
    EXPECT_EQ(ModifierKey::mods(62), Mods::control);
    EXPECT_EQ(ModifierKey::mods(63), Mods::fn);
    // Caps lock has a key code but no Mods bit, so the lookup is empty.
    EXPECT_FALSE(ModifierKey::mods(ModifierKey::capsLock));
    EXPECT_EQ(ModifierKey::code(Mods::shift), 56);
    EXPECT_EQ(ModifierKey::code(Mods::control), 59);
    EXPECT_EQ(ModifierKey::code(Mods::option), 58);
    EXPECT_EQ(ModifierKey::code(Mods::command), 55);
    // A set that is not exactly one of shift, control, option or command gives 63, the same code
    // as fn.
    EXPECT_EQ(ModifierKey::code(Mods{Mods::shift, Mods::command}), 63);
    EXPECT_EQ(ModifierKey::code(Mods()), 63);
    EXPECT_EQ(ModifierKey::code(Mods::fn), 63);
}

TEST(KeyLabel, NamesAndFallback) {
    EXPECT_EQ(KeyLabel::names().size(), 112u);
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "A"},       {10, "§ (ISO)"}, {42, "\\"},        {50, "`"},        {49, "Space"},
        {53, "⎋"},      {54, "Right ⌘"}, {57, "Caps Lock"}, {90, "F20"},      {95, "Keypad ,"},
        {52, "Key 52"}, {-1, "Key -1"},  {127, "Key 127"},  {112, "Key 112"},
    };
    // Codes without a name fall back to "Key N", negative ones included.
    for (auto [code, text] : cases) EXPECT_EQ(KeyLabel::name(code), text) << code;
    for (std::int64_t absent : {52, 66, 68, 70, 72, 73, 74, 77, 93, 94, 102, 104, 108, 110, 112})
        EXPECT_FALSE(KeyLabel::names().contains(absent)) << absent;
}
