/*
 * Checks the record of a Mac's hardware: the values worked out from its screens, and its JSON
 * form. Reading is strict, so a missing required key or a value of the wrong type refuses the
 * whole record, while a screen's `answers` may be absent. The fit values are checked for their
 * labels and for the raw text that stands for them in JSON.
 */
#include "QuendalKit/Onboarding/GearScan.h"

#include <gtest/gtest.h>

using quendalkit::Fit;
using quendalkit::GearScan;
using Screen = GearScan::Screen;

namespace {
// Leaves `answers` unset, which is not the same as false: an unset value has no key in the JSON.
Screen screen(std::string name, std::int64_t w, std::int64_t h, bool builtIn = false) {
    return Screen{std::move(name), w, h, builtIn, std::nullopt};
}
} // namespace

TEST(GearScan, AspectAndUltrawide) {
    // The aspect is width over height, or 0 when the height is zero or negative, so nothing
    // divides by zero and no aspect is negative. For the limit, 2879 / 1440 is about 1.9993 and
    // falls just short.
    struct Case {
        std::int64_t w, h;
        double aspect;
        bool ultrawide;
    };
    const Case cases[] = {
        {3440, 1440, 3440.0 / 1440.0, true},
        {2560, 1440, 2560.0 / 1440.0, false},
        {2880, 1440, 2.0, true}, // exactly 2.0 counts
        {2879, 1440, 2879.0 / 1440.0, false},
        {3840, 0, 0, false}, // no height: no aspect, never ultrawide
        {0, 0, 0, false},
        {3840, -1, 0, false},
    };
    for (const auto& c : cases) {
        Screen s = screen("s", c.w, c.h);
        // This comparison allows a tiny rounding difference; the exact limit at 2.0 is tested by
        // the ultrawide check that follows.
        EXPECT_DOUBLE_EQ(s.aspect(), c.aspect) << c.w << "x" << c.h;
        EXPECT_EQ(s.isUltrawide(), c.ultrawide) << c.w << "x" << c.h;
    }
}

TEST(GearScan, ExternalsKeepScanOrder) {
    // The built-in screen stands between the two others, so leaving it out must close the gap and
    // keep their order.
    GearScan scan{{"Mac15,6", true, "15.5"},
                  {screen("Odyssey", 5120, 1440), screen("Built-in Retina Display", 3024, 1964, true),
                   screen("S34CG50", 3440, 1440)},
                  {},
                  {}};
    auto externals = scan.externals();
    // Stops the test on a wrong size, since the indexing below would otherwise read past the end.
    ASSERT_EQ(externals.size(), 2u);
    EXPECT_EQ(externals[0].name, "Odyssey");
    EXPECT_EQ(externals[1].name, "S34CG50");
}

TEST(GearScan, JSONRoundTripAndRequiredKeys) {
    // One screen has `answers` and the other does not, so the round trip covers both forms.
    GearScan scan{{"Mac15,6", true, "15.5"},
                  {screen("Built-in", 3024, 1964, true), Screen{"S34CG50", 3440, 1440, false, true}},
                  {{"BuiltInSpeakerDevice", "MacBook Pro Speakers", "builtIn", false, true}},
                  {"MX Keys S", "MX Ergo"}};
    auto bytes = support::encodeJSON(scan).value();
    // Keys come out in alphabetical order at each level, whatever the order of the struct's
    // fields, while arrays keep the order of the scan.
    EXPECT_EQ(bytes, R"({"audio":[{"hasInput":false,"hasOutput":true,"name":"MacBook Pro Speakers",)"
                     R"("transport":"builtIn","uid":"BuiltInSpeakerDevice"}],"logitech":["MX Keys S","MX Ergo"],)"
                     R"("mac":{"appleSilicon":true,"model":"Mac15,6","os":"15.5"},"screens":[{"builtIn":true,)"
                     R"("height":1964,"name":"Built-in","width":3024},{"answers":true,"builtIn":false,"height":1440,)"
                     R"("name":"S34CG50","width":3440}]})");
    EXPECT_EQ(support::decodeJSON<GearScan>(bytes).value(), scan);

    // A screen without "answers" decodes with it absent and is written back without it.
    auto noAnswers = support::decodeJSON<Screen>(R"({"name":"A","width":1,"height":1,"builtIn":false})").value();
    // Asks whether a value is present, not whether it is true: a stored false would fail here.
    EXPECT_FALSE(noAnswers.answers);
    EXPECT_EQ(support::encodeJSON(noAnswers).value(), R"({"builtIn":false,"height":1,"name":"A","width":1})");
    // First a screen without builtIn, then one whose width is 1.5: a fraction is refused, not
    // rounded.
    EXPECT_FALSE(support::decodeJSON<Screen>(R"({"name":"A","width":1,"height":1})"));
    EXPECT_FALSE(support::decodeJSON<Screen>(R"({"name":"A","width":1.5,"height":1,"builtIn":false})"));

    for (const char* missing : {"mac", "screens", "audio", "logitech"}) {
        // Parsed anew for each key, so that exactly one is missing. With a tree carried over,
        // later rounds would fail to decode because of the first key erased.
        auto tree = support::parseJSON(bytes).value();
        tree.object()->erase(missing);
        EXPECT_FALSE(support::decode<GearScan>(tree)) << missing;
    }
    // The nested records are as strict as the whole: here appleSilicon is missing, and below it
    // hasOutput.
    EXPECT_FALSE(support::decodeJSON<GearScan::Mac>(R"({"model":"Mac15,6","os":"15.5"})"));
    EXPECT_FALSE(support::decodeJSON<GearScan::Audio>(R"({"uid":"u","name":"n","transport":"usb","hasInput":true})"));
}

TEST(Fit, LabelsAndRawValues) {
    const std::pair<Fit, const char*> labels[] = {{Fit::tested, "Tested on this gear"},
                                                  {Fit::checked, "Checked just now"},
                                                  {Fit::untested, "Should work, untested"},
                                                  {Fit::unavailable, "Not on this setup"}};
    for (auto [fit, text] : labels) {
        EXPECT_EQ(quendalkit::label(fit), text);
        // Each fit must come back from its own raw value, so no two can share one.
        EXPECT_EQ(quendalkit::fitFromRawValue(support::rawValue(fit)), fit);
    }
    // A bare string is neither an object nor an array, so the parser has to be told to allow it.
    // Case matters: "tested" is read and "Tested" refused.
    EXPECT_EQ(support::decodeJSON<Fit>("\"tested\"", {.allowFragments = true}).value(), Fit::tested);
    EXPECT_FALSE(support::decodeJSON<Fit>("\"Tested\"", {.allowFragments = true}));
    EXPECT_FALSE(quendalkit::fitFromRawValue("Tested"));
    EXPECT_EQ(support::encodeJSON(Fit::unavailable, {}).value(), "\"unavailable\"");
}
