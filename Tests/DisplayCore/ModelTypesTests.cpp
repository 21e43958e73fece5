/*
 * Fixes the visible and stored forms of the basic value types: keys and labels, JSON, failure
 * texts, equality and matching rules. Most tests run a table of inputs through one function and
 * name the failing row where the output would not show it. A control is a code from 0 to 255, and
 * the catalogue adds a key, flags and choices to nine of them; the last test ties the two together
 * by requiring equal keys.
 */
#include "DisplayCore/Catalog.h"
#include "DisplayCore/Control.h"
#include "DisplayCore/DDCFailure.h"
#include "DisplayCore/DisplayIdentity.h"
#include "DisplayCore/WriteOutcome.h"

#include <gtest/gtest.h>

namespace {

using namespace displaycore;

TEST(Control, KeysLabelsAndParsing) {
    EXPECT_EQ(Control::brightness.key(), "brightness");
    EXPECT_EQ(Control::brightness.label(), "Brightness");
    // A code without a name gets a key with lower-case hex digits and a label with two upper-case
    // ones, padded with a zero as in 0x0A.
    EXPECT_EQ(Control(0xE0).key(), "vcpe0");
    EXPECT_EQ(Control(0xE0).label(), "VCP 0xE0");
    EXPECT_EQ(Control(0x0A).label(), "VCP 0x0A");
    EXPECT_EQ(Control::colorPreset.description(), "Color preset");

    struct Case {
        const char* key;
        std::optional<int> code;
    };
    // Names must match in case, while the hex digits after "vcp" may be in either case and may
    // have leading zeros: "vcp0010" is 0x10. "vcp100" is 256 and so out of range, and a sign or
    // missing digits are refused. Several spellings can therefore mean one control, but key()
    // gives just one of them.
    const Case cases[] = {
        {"brightness", 0x10}, {"vcp10", 0x10},    {"vcpe0", 0xE0}, {"vcpE0", 0xE0}, {"vcp0a", 0x0A},
        {"vcp0010", 0x10},    {"input", 0x60},    {"vcp", {}},     {"vcpzz", {}},   {"vcp1FF", {}},
        {"vcp100", {}},       {"Brightness", {}}, {"", {}},        {"vcp-1", {}},   {"colorpreset", {}}};
    for (const auto& c : cases) {
        auto got = Control::from(c.key);
        EXPECT_EQ(got.has_value(), c.code.has_value()) << c.key;
        // Both are tested, so that a mismatch is reported by the line above and no empty optional
        // is read.
        if (got && c.code) {
            EXPECT_EQ(got->rawValue, *c.code) << c.key;
        }
    }
    for (const Control c : Control::allCases()) EXPECT_EQ(Control::from(c.key()), c);
}

TEST(Control, AllCasesOrderAndJSON) {
    // The codes are not in ascending order: 0x87 comes before 0x62 and 0x60. The vector comparison
    // makes the order part of the contract, and a sorted list would fail.
    const std::vector<int> codes{0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x87, 0x62, 0x60};
    std::vector<int> got;
    for (auto c : Control::allCases()) got.push_back(c.rawValue);
    EXPECT_EQ(got, codes);
    EXPECT_EQ(support::encodeJSON(Control::brightness).value(), R"({"rawValue":16})");
    EXPECT_EQ(support::decodeJSON<Control>(R"({"rawValue":224})").value(), Control(0xE0));
    // 256 is refused and not cut down to 0, which would silently name another control.
    EXPECT_FALSE(support::decodeJSON<Control>(R"({"rawValue":256})"));
    EXPECT_FALSE(support::decodeJSON<Control>(R"({})"));
    EXPECT_FALSE(support::decodeJSON<ControlValue>(R"({"current":1})"));
    // A bare string is not an object or array, so the parser accepts it at the top level only with
    // allowFragments.
    EXPECT_EQ(support::decodeJSON<TransportKind>(R"("fake")", {.allowFragments = true}).value(), TransportKind::fake);
    EXPECT_FALSE(support::decodeJSON<TransportKind>(R"("Fake")", {.allowFragments = true}));
}

TEST(DDCFailure, Descriptions) {
    struct Case {
        DDCFailure failure;
        const char* text;
    };
    // An I/O code is a signed 32-bit number but is printed as unsigned hex without padding, so the
    // negative 0xE00002BC keeps its familiar form and 5 becomes 0x5. A refused control appears
    // under its label, which is the hex form when it has no name.
    const Case cases[] = {
        {DDCFailure::outOfRange(-1, 100), "out of range (-1 > max 100)"},
        {DDCFailure::outOfRange(70000, 65535), "out of range (70000 > max 65535)"},
        {DDCFailure::notWritable(Control(0xE0)), "VCP 0xE0 writes are not enabled"},
        {DDCFailure::notWritable(Control::volume), "Volume writes are not enabled"},
        {DDCFailure::io(static_cast<std::int32_t>(0xE00002BC)), "IOKit error 0xE00002BC"},
        {DDCFailure::io(5), "IOKit error 0x5"},
        {DDCFailure::io(0), "IOKit error 0x0"},
        {DDCFailure::unsupported(), "unsupported"},
        {DDCFailure::timeout(), "timeout (no valid reply)"},
        {DDCFailure::disconnected(), "disconnected"},
        {DDCFailure::stale(), "stale target (connection changed)"},
        {DDCFailure::builtInRefused(), "built-in display is read-only reference"},
        {DDCFailure::ambiguousTarget(), "ambiguous display identity, reselect"},
        {DDCFailure::identityMismatch(), "preset belongs to a different display"},
        {DDCFailure::refused(), "refused by transport"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure.description(), c.text);
    EXPECT_EQ(DDCFailure::io(5), DDCFailure::io(5));
    EXPECT_NE(DDCFailure::io(5), DDCFailure::io(6));
    // Equality covers the values a failure carries, not just its kind: the same value with another
    // maximum is a different failure.
    EXPECT_NE(DDCFailure::outOfRange(1, 2), DDCFailure::outOfRange(1, 3));
    EXPECT_NE(DDCFailure::timeout(), DDCFailure::unsupported());
}

TEST(DisplayIdentity, MatchingStrengthAndJSON) {
    // An empty serial passed to the constructor counts as no serial. With the numeric serial at 0
    // as well, nothing tells two units of the model apart, so the identity is not strong.
    DisplayIdentity emptyAlpha(1, 2, 0, std::string(""), "A");
    DisplayIdentity noAlpha(1, 2, 0, std::nullopt, "A");
    EXPECT_EQ(emptyAlpha, noAlpha);
    EXPECT_TRUE(emptyAlpha.matches(noAlpha));
    EXPECT_FALSE(noAlpha.isStrong());
    EXPECT_FALSE(DisplayIdentity(1, 2, 0, std::nullopt, "A", std::string("")).manufacturer);

    DisplayIdentity a(1, 2, 3, std::nullopt, "Name A");
    DisplayIdentity b(1, 2, 3, std::nullopt, "Name B", "MFR");
    // Matching ignores product name and manufacturer, which may be read differently for the same
    // unit, while equality compares them too.
    EXPECT_TRUE(a.matches(b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isStrong());
    EXPECT_TRUE(DisplayIdentity(1, 2, 0, "X", "A").isStrong());
    // With 0 as the numeric serial on both sides, the alphanumeric one decides. If just one side
    // has it, that is no match either.
    EXPECT_FALSE(DisplayIdentity(1, 2, 0, "X", "A").matches(DisplayIdentity(1, 2, 0, "Y", "A")));
    EXPECT_FALSE(DisplayIdentity(1, 2, 0, "X", "A").matches(noAlpha));

    // 4294967295 is the largest unsigned 32-bit number and has to survive the round trip. The keys
    // come out in alphabetical order, and absent optional members are left out, not written as
    // null.
    DisplayIdentity full(4294967295u, 7, 8, "SER", "Prod", "MFR");
    EXPECT_EQ(
        support::encodeJSON(full).value(),
        R"({"alphaSerial":"SER","manufacturer":"MFR","model":7,"productName":"Prod","serial":8,"vendor":4294967295})");
    EXPECT_EQ(support::encodeJSON(a).value(), R"({"model":2,"productName":"Name A","serial":3,"vendor":1})");
    EXPECT_EQ(support::decodeJSON<DisplayIdentity>(support::encodeJSON(full).value()).value(), full);
    // Decoding differs from the constructor: an empty serial stays an empty text, null means
    // absent, and an unknown key is ignored.
    auto kept = support::decodeJSON<DisplayIdentity>(
        R"({"vendor":1,"model":2,"serial":0,"productName":"A","alphaSerial":"","manufacturer":null,"extra":true})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->alphaSerial, std::string("")) << "an empty text read from JSON stays";
    EXPECT_FALSE(kept->manufacturer);
    EXPECT_FALSE(support::decodeJSON<DisplayIdentity>(R"({"vendor":1,"model":2,"serial":0})"))
        << "productName required";
    // Numbers just outside the unsigned 32-bit range, -1 and 4294967296, are refused and not
    // wrapped around.
    EXPECT_FALSE(support::decodeJSON<DisplayIdentity>(R"({"vendor":-1,"model":2,"serial":0,"productName":"A"})"));
    EXPECT_FALSE(
        support::decodeJSON<DisplayIdentity>(R"({"vendor":4294967296,"model":2,"serial":0,"productName":"A"})"));
}

TEST(DisplayDescriptor, Names) {
    DisplayDescriptor builtIn{"u", std::nullopt, 1, DisplayIdentity(1, 2, 0, std::nullopt, "Color LCD"), true, false};
    EXPECT_EQ(builtIn.displayName(), "Color LCD (built-in, reference)");
    // The placeholder name is replaced for the built-in display only; the external one below keeps
    // it.
    builtIn.identity.productName = "Unknown Display";
    EXPECT_EQ(builtIn.shortName(), "MacBook display");
    EXPECT_EQ(builtIn.displayName(), "MacBook display (built-in, reference)");
    DisplayDescriptor external{"v",   std::nullopt, 2, DisplayIdentity(1, 2, 0, std::nullopt, "Unknown Display"),
                               false, true};
    EXPECT_EQ(external.shortName(), "Unknown Display");
    EXPECT_EQ(external.displayName(), "Unknown Display");
}

TEST(WriteOutcome, Verdicts) {
    struct Case {
        std::optional<std::int64_t> before, readback;
        bool verified, adjusted, accepted;
    };
    // The target is 60. Verified means the read-back is 60, even if it was 60 before. Adjusted
    // means it is another value that also differs from the one before, such as 40 to 56; an
    // unknown earlier value counts as different. Accepted is either of the two, so 40 to 40 and a
    // missing read-back are not accepted.
    const Case cases[] = {
        {40, 40, false, false, false}, {40, 56, false, true, true},   {40, 60, true, false, true},
        {{}, 40, false, true, true},   {40, {}, false, false, false}, {60, 60, true, false, true},
    };
    for (const auto& c : cases) {
        WriteOutcome o{Control::brightness, 60, 60, c.before, c.readback, 100};
        EXPECT_EQ(o.verified(), c.verified);
        EXPECT_EQ(o.adjusted(), c.adjusted);
        EXPECT_EQ(o.accepted(), c.accepted);
    }
}

TEST(Catalog, Entries) {
    const auto& known = Catalog::known();
    ASSERT_EQ(known.size(), 9u);
    std::vector<std::string> keys;
    for (const auto& s : known) keys.push_back(s.key);
    // This order differs from Control::allCases(): sharpness is third here but seventh there, so
    // an index into one list must not be used for the other.
    EXPECT_EQ(keys, (std::vector<std::string>{"brightness", "contrast", "sharpness", "colorPreset", "red", "green",
                                              "blue", "volume", "input"}));
    EXPECT_EQ(Catalog::spec(Control(0xE0)), nullptr);
    int quantized = 0, confirm = 0;
    for (const auto& s : known) {
        // Adding a bool adds 0 or 1, so the sums count the entries with the flag set.
        quantized += s.quantized;
        confirm += s.needsConfirm;
        EXPECT_TRUE(s.hardwareVerified) << s.key;
        EXPECT_EQ(s.inPreset, s.control != Control::volume && s.control != Control::input) << s.key;
        EXPECT_EQ(s.key, s.control.key());
    }
    EXPECT_EQ(quantized, 1);
    EXPECT_TRUE(Catalog::spec(Control::sharpness)->quantized);
    EXPECT_EQ(confirm, 1);
    EXPECT_TRUE(Catalog::spec(Control::input)->needsConfirm);
    EXPECT_EQ(Control::defaultWritable().size(), 9u);
    EXPECT_EQ(Catalog::denied().size(), 13u);
    // The custom tone is neither in the range of tones nor among the choices, so it cannot be
    // picked like an ordinary one; presets bring it back through the RGB gains.
    EXPECT_FALSE(Catalog::tonePresetRange.contains(Catalog::customTone));
    for (const auto& c : *Catalog::spec(Control::colorPreset)->kind.choices) EXPECT_NE(c.value, Catalog::customTone);
    EXPECT_EQ(Catalog::spec(Control::input)->kind.choices->back(), (Choice{18, "HDMI 2"}));
}

} // namespace
