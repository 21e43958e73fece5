/*
 * Checks how HID++ requests are built and reports are parsed, as plain functions on bytes with no
 * device or clock. Tables compare request with exact bytes and parse with the expected message,
 * error or empty result. A seeded run of random reports then holds parse to the same length and
 * report ID rules.
 */
#include "LogitechCore/HIDPP.h"

#include <gtest/gtest.h>

#include <random>

using namespace logitechcore;

namespace {
Bytes zeros(std::size_t n) { return Bytes(n, 0); }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST(HIDPP, RequestsAreShortUnderFourParametersAndLongFromFour) {
    struct Case {
        const char* what;
        std::uint8_t device, feature, function;
        Bytes params, expected;
    };
    // Four header bytes are followed by 3 parameters in a short report (7 bytes) or 16 in a long
    // one (20 bytes). Missing parameters become zeros and surplus ones are dropped, so of twenty
    // the last four are lost. The fourth byte is the function times 16 plus software ID 7:
    // function 3 gives 0x37, and 0x1F keeps only its low half and gives 0xF7.
    const Bytes sixteen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Case cases[] = {
        {"ping", 0x01, 0x00, 1, {0x00, 0x00, 0x5A}, {0x10, 0x01, 0x00, 0x17, 0x00, 0x00, 0x5A}},
        {"feature lookup", 0xFF, 0x00, 0, {0x1B, 0x04}, {0x10, 0xFF, 0x00, 0x07, 0x1B, 0x04, 0x00}},
        {"no parameters", 0x02, 0x05, 0, {}, {0x10, 0x02, 0x05, 0x07, 0x00, 0x00, 0x00}},
        {"divert", 0xFF, 0x07, 3, {0x00, 0xC4, 0x03}, {0x10, 0xFF, 0x07, 0x37, 0x00, 0xC4, 0x03}},
        {"four parameters", 0x03, 0x09, 2, {1, 2, 3, 4}, cat({0x11, 0x03, 0x09, 0x27, 1, 2, 3, 4}, zeros(12))},
        {"twenty parameters", 0x03, 0x09, 15, cat(sixteen, {17, 18, 19, 20}), cat({0x11, 0x03, 0x09, 0xF7}, sixteen)},
        {"function kept to its nibble", 0x01, 0x02, 0x1F, {}, {0x10, 0x01, 0x02, 0xF7, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HIDPP::request(c.device, c.feature, c.function, c.params), c.expected) << c.what;
}

TEST(HIDPP, ParsesMessagesAndBothErrorKinds) {
    using HIDPP::Error;
    using HIDPP::Error10;
    using HIDPP::Message;
    struct Case {
        const char* what;
        Bytes report;
        std::optional<HIDPP::Parsed> expected;
    };
    const Bytes notification = cat({0x11, 0xFF, 0x04, 0x00, 0x00, 0xC4}, zeros(14));
    // At least 7 bytes and a known report ID are needed. The third byte then decides: 0xFF is a
    // 2.0 error, 0x8F a 1.0 error, anything else a message. A message's fourth byte is split, so
    // 0x2A is function 2 and software ID 0xA. A 2.0 error has its function in the high half of the
    // fifth byte (0x17 gives 1), while a 1.0 error keeps both bytes whole.
    const Case cases[] = {
        {"six bytes", {0x10, 0x01, 0x00, 0x17, 0x04, 0x05}, std::nullopt},
        {"another report ID", {0x20, 0x01, 0x00, 0x17, 0x04, 0x05, 0x5A}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"2.0 error", {0x10, 0x02, 0xFF, 0x05, 0x17, 0x09, 0x00}, Error{2, 5, 1, 9}},
        {"1.0 error", {0x10, 0x02, 0x8F, 0x81, 0x00, 0x03, 0x00}, Error10{2, 0x81, 0, 3}},
        {"ping reply", {0x10, 0x01, 0x00, 0x17, 0x04, 0x05, 0x5A}, Message{1, 0, 1, 7, {0x04, 0x05, 0x5A}}},
        {"notification", notification, Message{0xFF, 0x04, 0, 0, cat({0x00, 0xC4}, zeros(14))}},
        {"very long", cat({0x12, 0x01, 0x03, 0x2A}, Bytes(60, 0xEE)), Message{1, 3, 2, 0xA, Bytes(60, 0xEE)}},
        {"length not checked against the ID",
         {0x11, 0x01, 0x03, 0x17, 0xAA, 0xBB, 0xCC},
         Message{1, 3, 1, 7, {0xAA, 0xBB, 0xCC}}},
        {"a short ID on a long body", cat({0x10, 0x01, 0x03, 0x17}, Bytes(16, 1)), Message{1, 3, 1, 7, Bytes(16, 1)}},
    };
    for (const auto& c : cases) EXPECT_EQ(HIDPP::parse(c.report), c.expected) << c.what;
}

TEST(HIDPP, FeatureNames) {
    // Only exact IDs have names: 0x1B02 lies between two known ones and still falls back to its
    // four hex digits.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0000, "IRoot"},           {0x0001, "IFeatureSet"},      {0x0005, "DeviceNameType"},
        {0x1B00, "ReprogControls"},  {0x1B04, "ReprogControlsV4"}, {0x1D4B, "WirelessDeviceStatus"},
        {0x8100, "OnboardProfiles"}, {0x4530, "DualPlatform"},     {0x00AB, "0x00AB"},
        {0xFFFF, "0xFFFF"},          {0x1B02, "0x1B02"},
    };
    for (const auto& [id, text] : cases) EXPECT_EQ(HIDPP::name(id), text);
}

TEST(HIDPP, ArbitraryBytesParseWithoutHarm) {
    // The fixed seed gives the same reports in each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int i = 0; i < 5000; ++i) {
        Bytes report(random() % 80);
        for (auto& b : report) b = static_cast<std::uint8_t>(random());
        // Odd rounds get an ID from 0x10 to 0x12. Left to chance only about 3 reports in 256 would
        // have one, and few would get past the ID check.
        if (!report.empty() && i % 2) report[0] = static_cast<std::uint8_t>(0x10 + random() % 3);
        auto parsed = HIDPP::parse(report);
        // The length is tested first, so report[0] is not read from an empty report. Past this
        // condition parse must have returned a value, which the next branch dereferences.
        if (report.size() < 7 || !HIDPP::isReportID(report[0])) {
            EXPECT_FALSE(parsed);
        } else if (const auto* m = std::get_if<HIDPP::Message>(&*parsed)) {
            // Parameters are what follows the four header bytes, uncut and unpadded: a report of
            // 20 bytes has 16.
            EXPECT_EQ(m->params.size(), report.size() - 4);
        }
    }
}
