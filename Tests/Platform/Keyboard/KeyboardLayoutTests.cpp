/*
 * Checks how encoded layout tables are read and how key codes become text through them. A table is
 * first validated by the reader, and the resulting layout then translates a key, an action and
 * modifiers into UTF-16 text plus a status. Dead keys need memory between calls, which the caller
 * holds in an integer passed by reference, so the calls of one sequence must share it. The last
 * test damages a good table byte by byte and expects the reader to refuse it.
 */
#include "Platform/Keyboard/KeyboardLayout.h"

#include <gtest/gtest.h>

using namespace platform::keyboard;

namespace {

// A failed read is recorded without ending the test, and the US layout stands in so that the
// caller still gets a value. The US table is read on each call, because the argument of value_or
// is evaluated either way.
KeyboardLayout layout(const LayoutData& data) {
    auto l = KeyboardLayout::read(data);
    EXPECT_TRUE(l);
    return l.value_or(*KeyboardLayout::read(usLayoutData()));
}

// The pending dead key travels through the reference: one call may set it and the next may use it
// up. The final 4 is the room for output, enough for two-character results such as ^b.
std::u16string type(const KeyboardLayout& l, std::uint32_t key, std::uint32_t& dead, std::uint32_t mods = 0,
                    std::uint32_t options = 0) {
    auto r = l.translate(key, kKeyActionDown, mods, kKeyboardTypeISO, options, dead, 4);
    EXPECT_EQ(r.status, kNoErr);
    return r.text;
}

} // namespace

TEST(KeyboardLayout, BuiltInLayoutsTypeTheirKeys) {
    auto us = layout(usLayoutData()), fr = layout(frenchLayoutData()), ru = layout(russianLayoutData());
    std::uint32_t dead = 0;
    EXPECT_EQ(type(us, 0, dead), u"a");
    EXPECT_EQ(type(us, 0, dead, kModifierStateShift), u"A");
    EXPECT_EQ(type(us, 18, dead, kModifierStateShift), u"!");
    EXPECT_EQ(type(fr, 0, dead), u"q");
    EXPECT_EQ(type(fr, 18, dead), u"&");
    EXPECT_EQ(type(fr, 18, dead, kModifierStateShift), u"1");
    EXPECT_EQ(type(ru, 0, dead), u"ф");
    // Command and Control do not change what the key types; Option rows are not in these tables.
    EXPECT_EQ(type(us, 0, dead, kModifierStateCommand | kModifierStateControl), u"a");
    // A modifier combination without a row is no error: the helper still sees kNoErr, and the text
    // is empty.
    EXPECT_EQ(type(us, 0, dead, kModifierStateOption), u"");
    EXPECT_EQ(dead, 0u);
}

TEST(KeyboardLayout, DeadKeysComposeWithTheNextKey) {
    auto fr = layout(frenchLayoutData());
    std::uint32_t dead = 0;
    EXPECT_EQ(type(fr, 33, dead), u""); // ^ waits
    EXPECT_NE(dead, 0u);
    EXPECT_EQ(type(fr, 14, dead), u"ê");
    EXPECT_EQ(dead, 0u);

    EXPECT_EQ(type(fr, 33, dead, kModifierStateShift), u""); // ¨
    EXPECT_EQ(type(fr, 32, dead, kModifierStateShift), u"Ü");

    // Called just to set the pending mark again, since each check above and below uses it up.
    type(fr, 33, dead);
    EXPECT_EQ(type(fr, 49, dead), u"^"); // space gives the mark
    type(fr, 33, dead);
    EXPECT_EQ(type(fr, 33, dead), u"^"); // the dead key twice gives it once
    type(fr, 33, dead);
    EXPECT_EQ(type(fr, 11, dead), u"^b"); // no composition: both
    type(fr, 33, dead);
    EXPECT_EQ(type(fr, 255, dead), u"^"); // an unmapped key ends the sequence

    // With dead keys off the mark is typed at once; display never starts a composition.
    EXPECT_EQ(type(fr, 33, dead, 0, kTranslateNoDeadKeysMask), u"^");
    // Options are 0 here, so a key press would leave the mark pending; the display action returns
    // it and keeps the state at 0.
    auto shown = fr.translate(33, kKeyActionDisplay, 0, kKeyboardTypeANSI, 0, dead, 4);
    EXPECT_EQ(shown.text, u"^");
    EXPECT_EQ(dead, 0u);
}

TEST(KeyboardLayout, TranslationReportsBadRequests) {
    auto us = layout(usLayoutData());
    std::uint32_t dead = 0;
    EXPECT_EQ(us.translate(0, 4, 0, kKeyboardTypeANSI, 0, dead, 4).status, kInvalidKeyAction);
    // 65536 is the first code that does not fit in 16 bits and is refused, whereas 255 further
    // down is a valid code without a row and gives empty text with kNoErr.
    EXPECT_EQ(us.translate(65536, kKeyActionDisplay, 0, kKeyboardTypeANSI, 0, dead, 4).status, kParamErr);
    EXPECT_EQ(us.translate(0, kKeyActionDisplay, 0, kKeyboardTypeANSI, 0, dead, 0).status, kOutputBufferTooSmall);
    auto up = us.translate(0, kKeyActionUp, 0, kKeyboardTypeANSI, 0, dead, 4);
    EXPECT_EQ(up.status, kNoErr);
    EXPECT_TRUE(up.text.empty());
    auto unmapped = us.translate(255, kKeyActionDisplay, 0, kKeyboardTypeANSI, 0, dead, 4);
    EXPECT_EQ(unmapped.status, kNoErr);
    EXPECT_TRUE(unmapped.text.empty());
}

TEST(KeyboardLayout, MalformedLayoutDataIsUnreadable) {
    const KeyOutput rows[] = {{0, 0, false, u"a"}, {1, kModifierStateShift, false, u"S"}};
    LayoutData good = KeyboardLayout::encode(rows);
    ASSERT_TRUE(KeyboardLayout::read(good));
    EXPECT_EQ(KeyboardLayout::read(good)->rowCount(), 2u);

    // Each change works on a fresh copy of a table already shown to be readable, so a refusal
    // comes from that one change and damage does not add up.
    auto broken = [&](auto change) {
        LayoutData d = good;
        change(d);
        return !KeyboardLayout::read(d).has_value();
    };
    EXPECT_TRUE(broken([](LayoutData& d) { d.clear(); }));
    EXPECT_TRUE(broken([](LayoutData& d) { d[0] = 'x'; }));     // magic
    EXPECT_TRUE(broken([](LayoutData& d) { d[4] = 2; }));       // version
    EXPECT_TRUE(broken([](LayoutData& d) { d.pop_back(); }));   // truncated
    EXPECT_TRUE(broken([](LayoutData& d) { d.push_back(0); })); // trailing byte
    EXPECT_TRUE(broken([](LayoutData& d) { d[14] = 0; }));      // a row of length 0
    EXPECT_TRUE(broken([](LayoutData& d) { d[12] = 0x10; }));   // a modifier that selects no row
    // Byte 17 is the low byte of the second row's key and byte 19 its modifiers. Clearing both
    // turns key 1 with Shift into key 0 without modifiers, the same pair as the first row.
    EXPECT_TRUE(broken([](LayoutData& d) {
        d[17] = 0;
        d[19] = 0;
    })); // rows out of order (duplicate)
}
