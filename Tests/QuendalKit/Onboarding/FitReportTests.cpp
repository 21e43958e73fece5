/*
 * Pins the JSON and plain text forms of the setup report byte for byte, and checks what must stay
 * out of them. Both forms are made from the same scan, plan and set of accepted ids; that set, not
 * the plan's own defaults, decides which lines read as on. Device-specific tails of line ids are
 * cut, and text that is not valid UTF-8 yields no JSON at all.
 */
#include "QuendalKit/Onboarding/FitReport.h"

#include "QuendalKit/Onboarding/StarterRecipes.h"

#include <gtest/gtest.h>

using namespace quendalkit;

namespace {

// The false flag is what makes the JSON say x86_64 and the text say Intel. The other lists are
// empty, so the gear in the expected reports can come only from the plan.
GearScan intelScan() { return GearScan{{"MacBookPro18,3", false, "14.4"}, {}, {}, {}}; }

// Holds much that the report must drop or change: the plan's name and symbol, the gear ids, the
// line titles and the owner's prefix in the first gear name appear in neither form.
StarterPlan reportPlan() {
    StarterPlan plan;
    plan.name = "Desk";
    plan.symbol = "house";
    plan.gear = {
        {"screen.0", "display", "Ana’s Studio 27/Pro", "2560×1440 · display control needs an Apple Silicon Mac",
         Fit::unavailable},
        {"audio.usb-1", "mic", "USB/C Mic", "USB microphone", Fit::untested},
    };
    // The lines start on, on and off; with reportAccepted they must be reported as on, off and on,
    // which the defaults alone could not give.
    plan.lines = {
        {"windows.layouts", Feature::windows, "Halves and quarters", Fit::tested, true,
         StarterAction::windowLayouts({"center"})},
        {"audio.keepAwake.BT-1:2.x", Feature::audio, "Keep it awake", Fit::untested, true,
         StarterAction::keepAwake("BT-1:2.x")},
        {"input.capsHyper", Feature::remap, "Caps Lock", Fit::tested, false, StarterAction::inputPreset("caps-hyper")},
    };
    plan.off = {{Feature::display, "Display control needs an Apple Silicon Mac."}};
    return plan;
}

// The user kept the layouts, dropped the keep-awake line and took caps-hyper, which starts off.
const std::set<std::string> reportAccepted{"windows.layouts", "input.capsHyper", "no.such.line"};

} // namespace

// Keys are sorted at each level and slashes are escaped, so the whole string can be compared. The
// accepted id that matches no line adds nothing.
TEST(FitReport, GoldenBytes) {
    const auto json = FitReport::json("1.4.0", intelScan(), reportPlan(), reportAccepted);
    ASSERT_TRUE(json);
    EXPECT_EQ(
        *json,
        "{\"app\":\"1.4.0\","
        "\"gear\":[{\"detail\":\"2560×1440 · display control needs an Apple Silicon Mac\",\"fit\":\"unavailable\","
        "\"name\":\"Studio 27\\/Pro\"},"
        "{\"detail\":\"USB microphone\",\"fit\":\"untested\",\"name\":\"USB\\/C Mic\"}],"
        "\"kind\":\"mac\","
        "\"lines\":[{\"fit\":\"tested\",\"id\":\"windows.layouts\",\"on\":true},"
        "{\"fit\":\"untested\",\"id\":\"audio.keepAwake\",\"on\":false},"
        "{\"fit\":\"tested\",\"id\":\"input.capsHyper\",\"on\":true}],"
        "\"mac\":{\"chip\":\"x86_64\",\"model\":\"MacBookPro18,3\",\"os\":\"14.4\"},"
        "\"off\":[{\"feature\":\"display\"}]}");
}

// One row each for the header, gear, lines and features that are off, with no newline at the end.
// Slashes stay plain here, and the off row leaves out the plan's reason.
TEST(FitReport, TextForm) {
    EXPECT_EQ(FitReport::text("1.4.0", intelScan(), reportPlan(), reportAccepted),
              "Norvane 1.4.0 · MacBookPro18,3 · Intel · macOS 14.4\n"
              "Studio 27/Pro: 2560×1440 · display control needs an Apple Silicon Mac (unavailable)\n"
              "USB/C Mic: USB microphone (untested)\n"
              "windows.layouts: on (tested)\n"
              "audio.keepAwake: off (untested)\n"
              "input.capsHyper: on (tested)\n"
              "display: not on this setup");
}

// With nothing to list, JSON keeps empty arrays while the text has no row and no blank line in
// their place. The only line starts on but was not accepted, so it reads off.
TEST(FitReport, EmptyGearAndOff) {
    StarterPlan plan;
    plan.lines = {
        {"clipboard.history", Feature::clipboard, "Clipboard", Fit::tested, true, StarterAction::clipboard()}};
    const GearScan scan{{"Mac15,6", true, "15.5"}, {}, {}, {}};
    const auto json = FitReport::json("dev", scan, plan, {});
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, "{\"app\":\"dev\",\"gear\":[],\"kind\":\"mac\","
                     "\"lines\":[{\"fit\":\"tested\",\"id\":\"clipboard.history\",\"on\":false}],"
                     "\"mac\":{\"chip\":\"arm64\",\"model\":\"Mac15,6\",\"os\":\"15.5\"},\"off\":[]}");
    EXPECT_EQ(FitReport::text("dev", scan, plan, {}),
              "Norvane dev · Mac15,6 · Apple Silicon · macOS 15.5\nclipboard.history: off (tested)");
}

TEST(FitReport, BuiltPlanCarriesNoDeviceUID) {
    const GearScan scan{
        {"Mac15,6", true, "15.5"}, {}, {{"BT-SECRET-UID", "Boom Speaker", "bluetooth", false, true}}, {}};
    const auto plan = StarterRecipes::plan(scan, true);
    std::set<std::string> accepted;
    // Accepts each line by its full id, as the plan holds it, not by the shortened id the report
    // prints.
    for (const auto& l : plan.lines) accepted.insert(l.id);
    const auto json = FitReport::json("dev", scan, plan, accepted);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("BT-SECRET-UID"), std::string::npos) << *json;
    // Gives the check above its meaning: without a keep-awake line in the plan, the uid would be
    // missing for that reason alone.
    EXPECT_NE(json->find("\"id\":\"audio.keepAwake\""), std::string::npos) << *json;
}

// Keeps the first two parts between dots and skips empty ones without counting them:
// ".audio..pin." has only audio and pin, so it gives audio.pin. Colons do not split, so a whole
// device address is a single third part and is dropped.
TEST(FitReport, PublicIDKeepsTwoParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"clipboard.history", "clipboard.history"},
        {"audio.keepAwake.00:11:22:33:44:55:output", "audio.keepAwake"},
        {"windows.layouts", "windows.layouts"},
        {"mic.source", "mic.source"},
        {"plain", "plain"},
        {"a..b...c", "a.b"},
        {".audio..pin.", "audio.pin"},
        {"...", ""},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(FitReport::publicID(id), expected) << id;
}

// The byte 0xff cannot occur in UTF-8. The result is then empty rather than a damaged document, so
// a caller has to test it before use.
TEST(FitReport, RefusesTextThatIsNotUTF8) {
    StarterPlan plan;
    plan.gear = {{"logi.0", "computermouse", std::string("Mouse \xff"), "Logitech device", Fit::untested}};
    EXPECT_FALSE(FitReport::json("dev", intelScan(), plan, {}));
}
