/*
 * Checks that StarterRecipes::plan turns a hardware scan, plus a flag for the first setup, into
 * the expected starter plan. The helpers build scans by hand and pull lines and ids out of the
 * finished plan. ScenarioTable pairs each scan with its own check; one loop plans the scan, runs
 * the check, then plans again to show that the result repeats. The last test mixes screens, audio
 * devices and a peripheral to fix the order of notes and lines. Many checks index p.gear or
 * p.lines directly, so they depend on that order as much as on the content.
 */
#include "QuendalKit/Onboarding/StarterRecipes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quendalkit;
using Kind = StarterAction::Kind;

namespace {

using PlanScreen = GearScan::Screen;
using PlanAudio = GearScan::Audio;

// The fourth value marks the screen as built in. Such a screen gets no gear note and takes no
// number in the note ids, yet it still counts as a screen when the shortcuts between displays are
// chosen.
PlanScreen builtInScreen() { return {"MacBook display", 3024, 1964, true, std::nullopt}; }
// The last argument has three states: true for a display that answers control requests, false for
// one that does not, and nullopt for one that has not answered yet. Each leads to a different note
// and fit.
PlanScreen outsideScreen(std::string name, std::int64_t w, std::int64_t h, std::optional<bool> answers = std::nullopt) {
    return {std::move(name), w, h, false, answers};
}
// Input and output are separate flags, because a device with both is described as a headset or a
// microphone depending on its name, while an output-only device is never treated as a microphone
// here.
PlanAudio planDevice(std::string uid, std::string name, std::string transport, bool in, bool out) {
    return {std::move(uid), std::move(name), std::move(transport), in, out};
}
// Devices with the builtIn transport get no gear note, so in the cases below p.gear[0] is the
// first external device even when this one is listed before it.
PlanAudio builtInSpeakers() {
    return planDevice("BuiltInSpeakerDevice", "MacBook Pro Speakers", "builtIn", false, true);
}
PlanAudio builtInMic() {
    return planDevice("BuiltInMicrophoneDevice", "MacBook Pro Microphone", "builtIn", true, false);
}

// Defaults to Apple Silicon, because without it display control is refused whatever the screens
// answered, which would hide what most screen cases look at.
GearScan scanWith(std::vector<PlanScreen> screens, std::vector<PlanAudio> audio = {},
                  std::vector<std::string> logitech = {}, bool appleSilicon = true) {
    return GearScan{{"Mac15,6", appleSilicon, "15.5"}, std::move(screens), std::move(audio), std::move(logitech)};
}

// The pointer refers into plan.lines, so it is valid only while that plan lives and its lines are
// not reallocated. Null means the plan has no such line, which several cases use to show that
// something is not offered.
const StarterLine* lineOf(const StarterPlan& plan, std::string_view id) {
    for (const auto& l : plan.lines)
        if (l.id == id) return &l;
    return nullptr;
}
// Keeps the plan's order, so one comparison covers missing lines, extra lines and wrong order
// together.
std::vector<std::string> lineIDs(const StarterPlan& plan) {
    std::vector<std::string> out;
    for (const auto& l : plan.lines) out.push_back(l.id);
    return out;
}
std::vector<std::string> noteIDs(const StarterPlan& plan) {
    std::vector<std::string> out;
    for (const auto& n : plan.gear) out.push_back(n.id);
    return out;
}
std::vector<StarterPlan::Off> offs(std::initializer_list<std::pair<Feature, const char*>> entries) {
    std::vector<StarterPlan::Off> out;
    for (const auto& [f, reason] : entries) out.push_back({f, reason});
    return out;
}

// The three base layouts: the laptop's own screen gets no quarters, an ordinary external display
// gets them, and a wide one gets thirds and two-thirds instead of quarters.
const std::vector<std::string> laptopActions{"leftHalf", "rightHalf", "maximize", "center", "restore"};
const std::vector<std::string> quarterActions{"leftHalf",    "rightHalf", "topLeft", "topRight", "bottomLeft",
                                              "bottomRight", "maximize",  "center",  "restore"};
const std::vector<std::string> thirdActions{"leftHalf",       "rightHalf",     "firstThird", "centerThird", "lastThird",
                                            "firstTwoThirds", "lastTwoThirds", "center",     "maximize",    "restore"};
// Takes the list by value, so the shared constants stay unchanged. The additions go at the end,
// after "restore", which is where the plan is expected to put the display shortcuts.
std::vector<std::string> withActions(std::vector<std::string> list, std::initializer_list<const char*> more) {
    for (auto m : more) list.emplace_back(m);
    return list;
}
// Begins with a comma because it is appended to a layout description. It is expected once the scan
// holds two screens, whether or not one of them is built in.
const char* const otherDisplay = ", and a shortcut to send a window to the other display";

struct PlanCase {
    const char* name;
    GearScan scan;
    bool firstSetup;
    std::function<void(const StarterPlan&)> check;
};

} // namespace

TEST(StarterPlan, ScenarioTable) {
    const PlanCase cases[] = {
        {"empty scan, first setup", GearScan{}, true,
         [](const StarterPlan& p) {
             EXPECT_EQ(p.name, "On the road");
             EXPECT_EQ(p.symbol, "laptopcomputer");
             EXPECT_TRUE(p.gear.empty());
             // These three lines need no hardware at all. The equalizer line is missing although
             // this is a first setup, since the scan has no audio device.
             EXPECT_EQ(lineIDs(p), (std::vector<std::string>{"windows.layouts", "input.capsHyper", "clipboard.history"}));
             EXPECT_EQ(p.lines[0].action, StarterAction::windowLayouts(laptopActions));
             EXPECT_EQ(p.lines[0].detail, "Halves and maximize for the laptop screen");
             EXPECT_TRUE(p.lines[0].on);
             EXPECT_FALSE(p.lines[1].on);
             EXPECT_EQ(p.lines[1].detail, "Caps Lock: Escape on a tap, Hyper (⌃⌥⇧⌘) while held");
             EXPECT_EQ(p.lines[1].action, StarterAction::inputPreset("caps-hyper"));
             EXPECT_FALSE(p.lines[2].on);
             EXPECT_EQ(p.lines[2].detail, "Clipboard history with search, pins and plain-text paste");
             EXPECT_EQ(p.off, offs({{Feature::display, "No external display is connected."},
                                    {Feature::microphone, "No external microphone found."}}));
         }},
        {"empty scan, welcome page", GearScan{}, false,
         [](const StarterPlan& p) {
             auto first = StarterRecipes::plan(GearScan{}, true);
             // Index 2 is clipboard.history, as the case above establishes. Reordering the plan's
             // lines would make this flip the wrong one.
             first.lines[2].on = true;
             EXPECT_EQ(p, first); // the one difference: the clipboard line starts on
         }},
        {"laptop and one 2560x1440", scanWith({builtInScreen(), outsideScreen("Studio 27", 2560, 1440)}), true,
         [](const StarterPlan& p) {
             EXPECT_EQ(p.lines[0].detail, std::string("Halves and quarters") + otherDisplay);
             // One external display is enough to move from the laptop layout to quarters: 2560 /
             // 1440 is about 1.78, below the wide limit. With two screens in total only
             // nextDisplay is added, since next and previous would lead to the same place.
             EXPECT_EQ(p.lines[0].action, StarterAction::windowLayouts(withActions(quarterActions, {"nextDisplay"})));
             EXPECT_EQ(p.name, "Desk");
             EXPECT_EQ(p.symbol, "house");
         }},
        {"laptop and two externals", scanWith({builtInScreen(), outsideScreen("A", 2560, 1440), outsideScreen("B", 1920, 1080)}),
         true,
         [](const StarterPlan& p) {
             // The laptop screen and two externals make three screens, so the two directions now
             // differ and both shortcuts are added.
             EXPECT_EQ(p.lines[0].action,
                       StarterAction::windowLayouts(withActions(quarterActions, {"nextDisplay", "previousDisplay"})));
             EXPECT_EQ(noteIDs(p), (std::vector<std::string>{"screen.0", "screen.1"}));
         }},
        {"ratio exactly 2.0", scanWith({outsideScreen("Wide", 3840, 1920)}), true,
         [](const StarterPlan& p) {
             // The limit is inclusive: 3840 / 1920 is exactly 2.0 and already selects thirds. With
             // a single screen there is no shortcut to another display.
             EXPECT_EQ(p.lines[0].detail, "Thirds and two-thirds for the ultrawide, plus halves");
             EXPECT_EQ(p.lines[0].action, StarterAction::windowLayouts(thirdActions));
         }},
        {"the wider of two picks thirds", scanWith({outsideScreen("A", 2560, 1440), outsideScreen("B", 5120, 1440)}), true,
         [](const StarterPlan& p) {
             // The widest external display decides, not the first: A has a ratio of about 1.78 and
             // B about 3.56. Two externals without a laptop screen are two screens, so only
             // nextDisplay is added.
             EXPECT_EQ(p.lines[0].detail, std::string("Thirds and two-thirds for the ultrawide, plus halves") + otherDisplay);
             EXPECT_EQ(p.lines[0].action, StarterAction::windowLayouts(withActions(thirdActions, {"nextDisplay"})));
         }},
        {"a height of 0", scanWith({outsideScreen("Odd", 3840, 0)}), true,
         [](const StarterPlan& p) {
             // A zero height must not count as infinitely wide. The screen falls back to quarters
             // and its size is still shown as scanned.
             EXPECT_EQ(p.lines[0].detail, "Halves and quarters");
             EXPECT_EQ(p.gear[0].detail, "3840×0 · has not answered yet");
         }},
        {"an Intel scan",
         scanWith({builtInScreen(), outsideScreen("A", 2560, 1440, true), outsideScreen("B", 1920, 1080, false)}, {}, {}, false),
         true,
         [](const StarterPlan& p) {
             ASSERT_EQ(p.gear.size(), 2u);
             // The processor outranks the answer: one display answered true and the other false,
             // yet both get the same text and fit, and the display line is replaced by an off
             // entry with its own reason.
             EXPECT_EQ(p.gear[0].detail, "2560×1440 · display control needs an Apple Silicon Mac");
             EXPECT_EQ(p.gear[1].detail, "1920×1080 · display control needs an Apple Silicon Mac");
             for (const auto& n : p.gear) EXPECT_EQ(n.fit, Fit::unavailable);
             EXPECT_EQ(lineOf(p, "display.control"), nullptr);
             EXPECT_EQ(p.off, offs({{Feature::display, "Display control needs an Apple Silicon Mac."},
                                    {Feature::microphone, "No external microphone found."}}));
         }},
        {"answers true: checked, and tested for a known model",
         scanWith({outsideScreen("Strandvik 27Q", 2560, 1440, true), outsideScreen("Odyssey S34CG50", 3440, 1440, true)}), true,
         [](const StarterPlan& p) {
             EXPECT_EQ(p.gear[0].detail, "2560×1440 · answers display control");
             EXPECT_EQ(p.gear[0].fit, Fit::checked);
             EXPECT_EQ(p.gear[0].symbol, "display");
             EXPECT_EQ(p.gear[0].name, "Strandvik 27Q");
             EXPECT_EQ(p.gear[1].fit, Fit::tested);
             const auto* line = lineOf(p, "display.control");
             ASSERT_NE(line, nullptr);
             // The first that answered, not the tested one.
             EXPECT_EQ(line->detail,
                       "The Strandvik 27Q answered. The controls it supports appear on the External displays page");
             EXPECT_EQ(line->fit, Fit::checked);
             EXPECT_EQ(line->action, StarterAction::displayControl());
             EXPECT_EQ(line->feature, Feature::display);
             EXPECT_TRUE(line->on);
         }},
        {"answers true on a tested model", scanWith({outsideScreen("Odyssey S34CG50", 3440, 1440, true)}), true,
         [](const StarterPlan& p) {
             const auto* line = lineOf(p, "display.control");
             ASSERT_NE(line, nullptr);
             // The wording depends on the fit. A tested model gets its controls named outright,
             // while one that merely answered gets the more careful sentence of the case above.
             EXPECT_EQ(line->detail, "Brightness, contrast and color on the Odyssey S34CG50");
             EXPECT_EQ(line->fit, Fit::tested);
         }},
        {"answers false and absent",
         scanWith({outsideScreen("A", 1920, 1080, false), outsideScreen("B", 1920, 1080, false), outsideScreen("C", 1920, 1080)}),
         true,
         [](const StarterPlan& p) {
             EXPECT_EQ(p.gear[0].detail, "1920×1080 · does not answer display control on this connection");
             EXPECT_EQ(p.gear[0].fit, Fit::unavailable);
             EXPECT_EQ(p.gear[2].fit, Fit::untested);
             // Two displays refused, but C is still undecided, and one undecided display is enough
             // to keep the line, untested and switched on.
             const auto* line = lineOf(p, "display.control");
             ASSERT_NE(line, nullptr);
             EXPECT_EQ(line->detail, "The display has not answered yet. Left on so you can try it");
             EXPECT_EQ(line->fit, Fit::untested);
             EXPECT_TRUE(line->on);
         }},
        {"all answered false: the first is named",
         scanWith({outsideScreen("First", 1920, 1080, false), outsideScreen("Last", 1920, 1080, false)}), true,
         [](const StarterPlan& p) {
             EXPECT_EQ(lineOf(p, "display.control"), nullptr);
             // With no display left that might answer, the line goes and an off entry explains
             // why. It names the first display in scan order, even though the last one refused as
             // well.
             EXPECT_EQ(p.off.front(),
                       (StarterPlan::Off{Feature::display, "First does not answer display control on this connection."}));
         }},
        {"HDMI audio untested even for a tested model",
         scanWith({}, {planDevice("hdmi-1", "Rode PodMic over HDMI", "hdmi", false, true),
                       planDevice("usb-spk", "PodMic speaker", "usb", false, true)}),
         true,
         [](const StarterPlan& p) {
             ASSERT_EQ(p.gear.size(), 2u);
             EXPECT_EQ(p.gear[0].id, "audio.hdmi-1");
             // The name matches a tested model, but over HDMI that does not raise the fit. The USB
             // device below, with the same model in its name, does become tested.
             EXPECT_EQ(p.gear[0].detail, "HDMI speakers or headphones");
             EXPECT_EQ(p.gear[0].symbol, "speaker.wave.2");
             EXPECT_EQ(p.gear[0].fit, Fit::untested);
             EXPECT_EQ(p.gear[1].detail, "USB speakers or headphones");
             EXPECT_EQ(p.gear[1].fit, Fit::tested);
         }},
        {"microphone score: a name with mic beats one without",
         scanWith({}, {builtInSpeakers(), planDevice("u1", "Blue Yeti", "usb", true, false), planDevice("u2", "USB Mic Pro", "usb", true, true),
                       planDevice("u3", "Audio Mic", "usb", true, false)}),
         true,
         [](const StarterPlan& p) {
             const auto* pin = lineOf(p, "audio.pin");
             ASSERT_NE(pin, nullptr);
             // u1 comes first but lacks "mic" in its name, so u2 beats it. u3 has the word too,
             // yet being later it does not displace u2.
             EXPECT_EQ(pin->action, StarterAction::pinInput("u2"));
             EXPECT_EQ(pin->detail, "Keep USB Mic Pro as the microphone in every app");
             EXPECT_EQ(pin->fit, Fit::untested);
             const auto* source = lineOf(p, "mic.source");
             ASSERT_NE(source, nullptr);
             EXPECT_EQ(source->detail, "Use USB Mic Pro with the Norvane Mic");
             EXPECT_EQ(source->feature, Feature::microphone);
             // During the first setup this line starts off. The next case plans with the flag
             // false and expects it on, with a longer text.
             EXPECT_FALSE(source->on);
             EXPECT_EQ(source->action, StarterAction::micSource("u2"));
             // Input and output with mic in the name is a microphone; without, a headset.
             EXPECT_EQ(p.gear[1].detail, "USB microphone");
             EXPECT_EQ(p.gear[1].symbol, "mic");
             EXPECT_EQ(p.gear[0].detail, "USB microphone");
             EXPECT_EQ(p.name, "Desk");
             EXPECT_EQ(lineIDs(p), (std::vector<std::string>{"windows.layouts", "audio.eq", "audio.pin", "mic.source",
                                                              "input.capsHyper", "clipboard.history"}));
             EXPECT_EQ(p.off, offs({{Feature::display, "No external display is connected."}}));
         }},
        {"microphone score: a tested model beats all, equal scores keep the first",
         scanWith({}, {planDevice("u1", "Desk Mic", "usb", true, false), planDevice("u2", "Studio Mic", "usb", true, false),
                       planDevice("u3", "Samson PodMic", "usb", true, false)}),
         false,
         [](const StarterPlan& p) {
             // u3 is last in the scan and all three names contain "mic", so only its tested model
             // can explain the choice.
             EXPECT_EQ(lineOf(p, "audio.pin")->action, StarterAction::pinInput("u3"));
             EXPECT_EQ(lineOf(p, "audio.pin")->fit, Fit::tested);
             const auto* source = lineOf(p, "mic.source");
             EXPECT_EQ(source->detail, "Use Samson PodMic as the source for the Norvane Mic. Install the virtual mic on "
                                       "the Microphone page to add effects");
             EXPECT_TRUE(source->on);
             EXPECT_EQ(source->fit, Fit::tested);
             EXPECT_EQ(lineOf(p, "audio.eq"), nullptr); // only in the first setup
             auto equal = StarterRecipes::plan(
                 scanWith({}, {planDevice("u1", "Desk Mic", "usb", true, false), planDevice("u2", "Studio Mic", "usb", true, false)}),
                 true);
             EXPECT_EQ(lineOf(equal, "audio.pin")->action, StarterAction::pinInput("u1"));
         }},
        {"a Bluetooth headset beside the built-in microphone",
         scanWith({builtInScreen()}, {builtInSpeakers(), builtInMic(), planDevice("bt-1", "Nimbus Buds", "bluetooth", true, true)}),
         true,
         [](const StarterPlan& p) {
             const auto* pin = lineOf(p, "audio.pin");
             ASSERT_NE(pin, nullptr);
             // The pin goes to the built-in microphone, not to the headset that has just been
             // found, so connecting the headset does not take over the input.
             EXPECT_EQ(pin->action, StarterAction::pinInput("BuiltInMicrophoneDevice"));
             EXPECT_EQ(pin->detail, "Keep the Mac’s own microphone as the input when Nimbus Buds connects, so its "
                                    "sound stays in high quality");
             EXPECT_EQ(pin->fit, Fit::untested);
             EXPECT_TRUE(pin->on);
             EXPECT_EQ(lineOf(p, "mic.source"), nullptr);
             EXPECT_EQ(lineOf(p, "audio.keepAwake.bt-1"), nullptr); // it has a microphone
             EXPECT_EQ(p.gear[0].detail, "Bluetooth headset");
             // A Bluetooth headset has an input but does not count as an external microphone, so
             // the feature is still listed as off.
             EXPECT_EQ(p.off.back(), (StarterPlan::Off{Feature::microphone, "No external microphone found."}));
             EXPECT_EQ(p.name, "On the road");
         }},
        {"Bluetooth speakers",
         scanWith({}, {planDevice("bt-spk", "Boom Speaker", "bluetooth", false, true), planDevice("air", "Kitchen", "airplay", false, true)}),
         true,
         [](const StarterPlan& p) {
             EXPECT_EQ(noteIDs(p), (std::vector<std::string>{"audio.bt-spk", "audio.air"}));
             EXPECT_EQ(p.gear[1].detail, "AirPlay speakers or headphones");
             // The line id ends in the device's uid. Only the Bluetooth speaker gets such a line;
             // the AirPlay one has a note and nothing more.
             const auto* keep = lineOf(p, "audio.keepAwake.bt-spk");
             ASSERT_NE(keep, nullptr);
             EXPECT_EQ(keep->detail, "Keep Boom Speaker awake so it does not power off between sounds");
             EXPECT_EQ(keep->fit, Fit::untested);
             EXPECT_EQ(keep->action, StarterAction::keepAwake("bt-spk"));
             EXPECT_EQ(keep->feature, Feature::audio);
             EXPECT_EQ(lineIDs(p), (std::vector<std::string>{"windows.layouts", "audio.eq", "audio.keepAwake.bt-spk",
                                                              "input.capsHyper", "clipboard.history"}));
             EXPECT_EQ(lineOf(p, "audio.pin"), nullptr);
         }},
        {"Logitech", scanWith({}, {}, {"MX Keys S", "Lift Mouse"}), true,
         [](const StarterPlan& p) {
             ASSERT_EQ(p.gear.size(), 2u);
             EXPECT_EQ(p.gear[0], (GearNote{"logi.0", "computermouse", "MX Keys S", "Logitech device", Fit::tested}));
             EXPECT_EQ(p.gear[1].fit, Fit::untested);
             const auto* line = lineOf(p, "input.backForward");
             ASSERT_NE(line, nullptr);
             EXPECT_EQ(line->detail, "Mouse side buttons go back and forward in browsers and Finder");
             EXPECT_EQ(line->fit, Fit::tested);
             EXPECT_EQ(line->action, StarterAction::inputPreset("mouse-back-forward"));
             EXPECT_EQ(line->feature, Feature::remap);
             // Reading through the pointer is valid here because the temporary plan lives until
             // the end of the full expression.
             EXPECT_EQ(lineOf(StarterRecipes::plan(scanWith({}, {}, {"Lift Mouse"}), true), "input.backForward")->fit,
                       Fit::untested);
         }},
    };
    // An ASSERT that fails inside a check returns from that lambda only, so the repeat comparison
    // and the later cases still run. The trace adds the case name to each failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = StarterRecipes::plan(c.scan, c.firstSetup);
        c.check(plan);
        EXPECT_EQ(StarterRecipes::plan(c.scan, c.firstSetup), plan); // the same scan, the same plan
    }
}

// Each source numbers or names its own notes, so the logi index starts at 0 again after a screen
// and two audio devices.
TEST(StarterPlan, NotesComeScreensThenAudioThenLogitech) {
    const auto plan =
        StarterRecipes::plan(scanWith({builtInScreen(), outsideScreen("A", 2560, 1440, true)},
                                      {builtInSpeakers(), planDevice("usb-h", "Headset", "usb", true, true),
                                       planDevice("dp", "Monitor audio", "displayPort", false, true)},
                                      {"Mouse"}),
                             true);
    EXPECT_EQ(noteIDs(plan), (std::vector<std::string>{"screen.0", "audio.usb-h", "audio.dp", "logi.0"}));
    // Without "mic" in its name, a USB device with input and output is a headset. Unlike a
    // Bluetooth headset it still serves as an external microphone, which is why audio.pin and
    // mic.source appear below.
    EXPECT_EQ(plan.gear[1].detail, "USB headset");
    EXPECT_EQ(plan.gear[2].detail, "DisplayPort speakers or headphones");
    EXPECT_EQ(lineIDs(plan),
              (std::vector<std::string>{"windows.layouts", "display.control", "audio.eq", "audio.pin", "mic.source",
                                        "input.backForward", "input.capsHyper", "clipboard.history"}));
}
