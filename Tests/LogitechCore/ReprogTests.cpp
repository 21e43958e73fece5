/*
 * Turns raw reply bytes into controls and sets of held buttons, and control IDs back into request
 * bytes and display names, and checks the results against tables of literal bytes. Multi-byte
 * values are read and written high byte first throughout. Each table row carries a label or key
 * that identifies it when a check fails.
 */
#include "LogitechCore/Reprog.h"

#include <gtest/gtest.h>

using namespace logitechcore;

TEST(Reprog, ControlInfoNeedsFiveBytesAndAControlID) {
    struct Case {
        const char* what;
        Bytes params;
        std::optional<Reprog::Control> expected;
    };
    const Case cases[] = {
        {"four bytes", {0x00, 0xC4, 0x00, 0x38}, std::nullopt},
        {"control ID 0", {0x00, 0x00, 0x00, 0x38, 0x31}, std::nullopt},
        {"five bytes", {0x00, 0xC4, 0x00, 0x38, 0x31}, Reprog::Control{3, 0x00C4, 0x0038, 0x31}},
        {"a full reply",
         {0x01, 0x04, 0x12, 0x34, 0x32, 0x05, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0},
         Reprog::Control{3, 0x0104, 0x1234, 0x32}},
    };
    for (const auto& c : cases) EXPECT_EQ(Reprog::parseInfo(3, c.params), c.expected) << c.what;

    // The result is dereferenced unchecked, which works because five bytes with a nonzero ID
    // parse. The flag byte 0x31 is 0x20, 0x10 and 0x01 together; the left button below has just
    // 0x01, so being divertable and reprogrammable must come from the two higher bits.
    auto smartShift = *Reprog::parseInfo(0, Bytes{0x00, 0xC4, 0x00, 0x38, 0x31});
    EXPECT_TRUE(smartShift.isMouse());
    EXPECT_TRUE(smartShift.isReprogrammable());
    EXPECT_TRUE(smartShift.isDivertable());
    EXPECT_EQ(smartShift.id(), 0x00C4);
    EXPECT_EQ(smartShift.name(), "SmartShift button");
    auto left = Reprog::Control{0, 0x0050, 0x0038, 0x01};
    EXPECT_FALSE(left.isDivertable());
    EXPECT_FALSE(left.isReprogrammable());
}

TEST(Reprog, PressedReadsUpToFourSlotsThatFit) {
    struct Case {
        const char* what;
        Bytes params;
        std::set<std::uint16_t> expected;
    };
    // Bytes are taken in pairs: 0x00 0xC4 gives 0x00C4. A zero pair is skipped without ending the
    // scan, an odd last byte is dropped, and pairs after the fourth are ignored, so IDs 5 and 6
    // never appear.
    const Case cases[] = {
        {"one", {0x00, 0xC4, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00C4}},
        {"two", {0x00, 0x53, 0x00, 0x56, 0x00, 0x00, 0x00, 0x00}, {0x0053, 0x0056}},
        {"a short report's three bytes", {0x00, 0xC4, 0x00}, {0x00C4}},
        {"one byte", {0xC4}, {}},
        {"none held", Bytes(16, 0), {}},
        {"a zero slot between", {0x00, 0x00, 0x00, 0xC3, 0x00, 0x00, 0x00, 0x52}, {0x00C3, 0x0052}},
        {"only four slots", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, {1, 2, 3, 4}},
        {"seven bytes", {0, 1, 0, 2, 0, 3, 0}, {1, 2, 3}},
        {"the same twice", {0x00, 0xC4, 0x00, 0xC4}, {0x00C4}},
    };
    for (const auto& c : cases) EXPECT_EQ(Reprog::pressed(c.params), c.expected) << c.what;
}

TEST(Reprog, DivertParamsAndNames) {
    // The third byte is 0x03 to divert and 0x02 to stop: bit 1 stays set in both, and bit 0
    // carries the choice.
    EXPECT_EQ(Reprog::divertParams(0x00C4, true), (std::array<std::uint8_t, 3>{0x00, 0xC4, 0x03}));
    EXPECT_EQ(Reprog::divertParams(0x00C4, false), (std::array<std::uint8_t, 3>{0x00, 0xC4, 0x02}));
    EXPECT_EQ(Reprog::divertParams(0xABCD, true), (std::array<std::uint8_t, 3>{0xAB, 0xCD, 0x03}));

    const std::pair<std::uint16_t, const char*> names[] = {
        {0x0050, "Left button"},
        {0x0051, "Right button"},
        {0x0052, "Middle button (wheel click)"},
        {0x0053, "Back button"},
        {0x0056, "Forward button"},
        {0x005B, "Wheel tilt left (0x005B)"},
        {0x005D, "Wheel tilt right (0x005D)"},
        {0x00C3, "Gesture button"},
        {0x00C4, "SmartShift button"},
        {0x00D7, "DPI switch (0x00D7)"},
        {0x00ED, "Precision button (0x00ED)"},
        {0x1234, "Control 0x1234"},
        {0x0001, "Control 0x0001"},
        {0x00ab, "Control 0x00AB"},
    };
    for (const auto& [cid, text] : names) EXPECT_EQ(Reprog::name(cid), text);
}
