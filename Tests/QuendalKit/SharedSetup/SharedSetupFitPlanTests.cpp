// Planning lines: one table of (setup, this Mac, overrides, switched off → lines), each line
// written as "id | title | state | cause | attention note", texts byte for byte.

#include "QuendalKit/SharedSetup/FitPlanner.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quendalkit;
using namespace fittest;

namespace {

// The author's gear of every case unless a case gives its own.
constexpr std::string_view kPlanGear = R"([{"role": "speaker", "model": "Studio Monitor 5"},
  {"role": "display", "model": "Strandvik 27Q"}, {"role": "microphone", "model": "PodMic USB"},
  {"role": "keyboard", "model": "MX Keys S"}, {"role": "mouse", "model": "MX Master 3S"},
  {"role": "microphone", "model": "Desk Mic"}])";

// This Mac with every author item connected, on a current system, no grant recorded.
ReceiverEnvironment planEnvironment() {
    // Every case starts from this state and changes what it needs. With no grant recorded the
    // permission checks pass, so a case about gear or plugins sees no permission text.
    ReceiverEnvironment env;
    // The first argument is the bare key, such as spk, by which the cases unplug a device or mark
    // it out of reach; overrides use the longer id audioOutput:spk.
    env.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMonitor("mon", "Strandvik 27Q"),
                fitMicrophone("pod", "PodMic USB"), fitMicrophone("dmic", "Desk Mic"), fitLogitech("MX Master 3S")};
    // Above the 14.2 that the equalizer asks for, so the version rule stays silent unless a case
    // lowers it.
    env.macOS = "15.5";
    return env;
}

// The devices of the plan environment without those whose key is listed.
std::function<void(ReceiverEnvironment&)> planUnplugged(std::set<std::string> keys) {
    // The keys are captured by value because the returned function runs later, after the parameter
    // is gone.
    return [keys](ReceiverEnvironment& env) {
        std::erase_if(env.gear, [&](const DeviceSignature& d) { return keys.contains(d.key); });
    };
}

std::function<void(ReceiverEnvironment&)> planOnMacOS(std::string version) {
    return [version](ReceiverEnvironment& env) { env.macOS = version; };
}

std::function<void(ReceiverEnvironment&)> planGranting(std::map<Permission, PermissionStatus> permissions) {
    // Replaces the whole map, so grants from an earlier step are lost and a permission not listed
    // is unrecorded, which passes like a granted one.
    return [permissions](ReceiverEnvironment& env) { env.permissions = permissions; };
}

std::function<void(ReceiverEnvironment&)> planBoth(std::function<void(ReceiverEnvironment&)> a,
                                                   std::function<void(ReceiverEnvironment&)> b) {
    // The order counts: b runs on what a left behind and wins where both set the same field. Two
    // planGranting steps would therefore keep only the second map.
    return [a, b](ReceiverEnvironment& env) {
        a(env);
        b(env);
    };
}

// One row of a table, filled by position. A row that needs a late member, such as its own gear,
// has to spell out the ones before it, which is why some rows carry a run of {} and std::nullopt.
struct PlanCase {
    std::string name;
    // Sorted by key, which is not the order of the lines: a setup with audio, display and windows
    // is expected to plan audio, then windows, then display.
    std::map<std::string, std::string> parts; // part key → its settings as JSON
    // A row that writes {} here replaces this default with an empty function, so the runner has to
    // test it before the call.
    std::function<void(ReceiverEnvironment&)> mac = [](ReceiverEnvironment&) {};
    std::vector<std::string> expected;
    // Keyed by the index into gear; {0, none} makes the planner act as if nothing stood in for the
    // first item.
    std::map<std::int64_t, GearOverride> overrides = {};
    std::set<std::string> switchedOff = {};
    std::optional<SharedTypingLanguage> language = std::nullopt;
    // Settings refer to these items by position: 0 is the speaker, 1 the display, 2 and 5 the two
    // microphones. Reordering the default list would shift the meaning of every such number in the
    // tables.
    std::string gear = std::string(kPlanGear);
};

// Expected with every audio part, even an empty one, and unchanged by an old system, a missing
// speaker or an open permission question. Its note is part of the state, while the attention
// column stays a dash.
const std::string kEffects = "audio.effects | Output compressor and limiter | note: The output limiter is switched on "
                             "and stays on. | - | -";
const std::string kEqualizerApplies = "audio.equalizer | Equalizer curve | applies | - | -";
// Names 14.1 literally, so the case on 14.1.9 has to write out its own text.
const std::string kNeeds142 = "Needs macOS 14.2 or newer; this Mac has 14.1.";
// Begins with a space, as the name of the permission is put in front of it.
const std::string kNotAllowed =
    " is not allowed for Norvane on this Mac. Allow it in System Settings, then switch this on.";
// Expected twice in a mappings line, once as the state's note and once as the attention note.
const std::string kKeysChange = "Changes how these keys behave on every keyboard until Norvane puts them back.";

// Plans each case on a fresh Mac, so no change leaks from one row to the next, and compares the
// lines as a whole: a missing, extra, repeated or reordered line fails as surely as a wrong word.
void runPlanCases(const std::vector<PlanCase>& cases) {
    for (const auto& c : cases) {
        std::map<std::string, JSONValue> settings;
        for (const auto& [key, json] : c.parts) settings[key] = tree(json);
        const auto setup = setupOf(c.gear, settings, c.language);
        auto env = planEnvironment();
        // Calling an empty std::function throws, and rows written with {} have one.
        if (c.mac) c.mac(env);
        const auto plan = SharedSetupFit::plan(setup, env, c.overrides, c.switchedOff);
        EXPECT_EQ(described(plan.lines), c.expected) << c.name;
        for (const auto& l : plan.lines) {
            // A cause explains why a line is off, so one that applies, with or without a note,
            // must carry none.
            if (!l.state.isOff()) {
                EXPECT_FALSE(l.cause) << c.name << ": " << l.id;
            }
        }
    }
}

} // namespace

// Two gates that come before any look at the gear. Versions compare part by part: 14.1.9 stays
// below 14.2 because 1 is less than 2 in the second place, while a bare 15 passes. Grants are
// checked in a fixed order, and the first one that is denied or not asked yet decides the line.
TEST(SharedSetupFitPlan, SystemVersionsAndGrants) {
    // Points at item 0, the Studio Monitor 5, so each audio case has both the general equalizer
    // line and one for that speaker.
    const std::string curve = R"({"equalizer": {"speakerCurves": [{"gear": 0}]}})";
    // Only the start of a line; each case appends the state, cause and attention columns.
    const std::string speakerCurve = "audio.equalizer.speaker.0 | Equalizer curve for the Studio Monitor 5 | ";
    // The first row also unplugs the speaker, to show that the version text wins and no gear cause
    // is given. In the row with Accessibility not asked and Input Monitoring denied, the result is
    // a note and not off, since the check ends at the first open question. Auto-paste counts only
    // as a true boolean: with the text "yes" the clipboard needs no grant.
    runPlanCases({
        {"14.1: the curves are off with no cause, whatever speakers are there",
         {{"audio", curve}, {"windows", "{}"}},
         planBoth(planOnMacOS("14.1"), planUnplugged({"spk"})),
         {"audio.equalizer | Equalizer curve | off: " + kNeeds142 + " | - | -",
          speakerCurve + "off: " + kNeeds142 + " | - | -", kEffects,
          "windows | Window layouts and shortcuts | applies | - | -"}},
        {"14.1.9 does not reach 14.2",
         {{"audio", "{}"}},
         planOnMacOS("14.1.9"),
         {"audio.equalizer | Equalizer curve | off: Needs macOS 14.2 or newer; this Mac has 14.1.9. | - | -",
          kEffects}},
        {"14.2",
         {{"audio", curve}},
         planOnMacOS("14.2"),
         {kEqualizerApplies, speakerCurve + "applies | - | -", kEffects}},
        {"14.2.1",
         {{"audio", curve}},
         planOnMacOS("14.2.1"),
         {kEqualizerApplies, speakerCurve + "applies | - | -", kEffects}},
        {"15", {{"audio", curve}}, planOnMacOS("15"), {kEqualizerApplies, speakerCurve + "applies | - | -", kEffects}},
        {"System Audio Recording not asked yet while Microphone is denied",
         {{"audio", curve}, {"microphone", R"({"source": 2})"}},
         planGranting({{Permission::systemAudio, PermissionStatus::notDetermined},
                       {Permission::microphone, PermissionStatus::denied}}),
         {"audio.equalizer | Equalizer curve | note: Norvane will ask for System Audio Recording. | - | -",
          speakerCurve + "note: Norvane will ask for System Audio Recording. | - | -", kEffects,
          "microphone.chain | Microphone chain | off: Microphone" + kNotAllowed + " | - | -"}},
        {"not asked yet comes first, and ends the check",
         {{"keys", R"({"rules": [{"trigger": {"type": "key"}}]})"}},
         planGranting({{Permission::accessibility, PermissionStatus::notDetermined},
                       {Permission::inputMonitoring, PermissionStatus::denied}}),
         {"keys.settings | Keys and mouse on or off | note: Norvane will ask for Accessibility. | - | -",
          "keys.rules | Key and mouse rules | note: Norvane will ask for Accessibility. | - | -"}},
        {"the first denied grant gives the text",
         {{"keys", R"({"rules": [{"trigger": {"type": "key"}}]})"}},
         planGranting({{Permission::accessibility, PermissionStatus::granted},
                       {Permission::inputMonitoring, PermissionStatus::denied}}),
         {"keys.settings | Keys and mouse on or off | off: Input Monitoring" + kNotAllowed + " | - | -",
          "keys.rules | Key and mouse rules | off: Input Monitoring" + kNotAllowed + " | - | -"}},
        {"both denied: the first in the list speaks",
         {{"keys", "{}"}},
         planGranting({{Permission::inputMonitoring, PermissionStatus::denied},
                       {Permission::accessibility, PermissionStatus::denied}}),
         {"keys.settings | Keys and mouse on or off | off: Accessibility" + kNotAllowed + " | - | -"}},
        {"unknown and granted pass",
         {{"windows", "[]"}, {"clipboard", R"({"autoPaste": true})"}},
         planGranting({{Permission::accessibility, PermissionStatus::unknown}}),
         {"windows | Window layouts and shortcuts | applies | - | -",
          "clipboard | Clipboard history | applies | - | -"}},
        {"only windows, accessibility denied: one line",
         {{"windows", "{}"}},
         planGranting({{Permission::accessibility, PermissionStatus::denied}}),
         {"windows | Window layouts and shortcuts | off: Accessibility" + kNotAllowed + " | - | -"}},
        {"auto-paste asks for accessibility; without it the clipboard applies",
         {{"clipboard", R"({"autoPaste": true})"}},
         planGranting({{Permission::accessibility, PermissionStatus::denied}}),
         {"clipboard | Clipboard history | off: Accessibility" + kNotAllowed + " | - | -"}},
        {"no auto-paste",
         {{"clipboard", R"({"autoPaste": "yes"})"}},
         planGranting({{Permission::accessibility, PermissionStatus::denied}}),
         {"clipboard | Clipboard history | applies | - | -"}},
    });
}

TEST(SharedSetupFitPlan, EqualizerAndSpeakers) {
    // With just Y connected, item 1 matches by model and item 0 by role. So the general line
    // applies while the curve for X is off, with no cause because a speaker is there.
    const std::string xy = R"([{"role": "speaker", "model": "Aster X"}, {"role": "speaker", "model": "Aster Y"}])";
    // A reference counts when it is a whole number inside the list: 0.0 works, while 1.5, -1, "0"
    // and 6, the first index past six items, drop the entry without a line. Repeated references
    // are kept, so two curves on item 0 give two lines with the same id.
    runPlanCases({
        {"an empty audio part: the equalizer and the effects only",
         {{"audio", "{}"}},
         {},
         {kEqualizerApplies, kEffects}},
        {"speakers X and Y, this Mac has Y: the equalizer applies (step 2)",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 0}, {"gear": 1}]}})"}},
         [](ReceiverEnvironment& env) { env.gear = {fitSpeaker("y", "Aster Y")}; },
         {kEqualizerApplies,
          "audio.equalizer.speaker.0 | Equalizer curve for the Aster X | off: Your speaker is the Aster Y, not the "
          "Aster X "
          "this was made for, so this is skipped and yours is kept. | - | -",
          "audio.equalizer.speaker.1 | Equalizer curve for the Aster Y | applies | - | -", kEffects},
         {},
         {},
         std::nullopt,
         xy},
        {"another speaker model (step 3): off without a cause",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 0}]}})"}},
         [](ReceiverEnvironment& env) { env.gear = {fitSpeaker("b", "Bookshelf 2")}; },
         {"audio.equalizer | Equalizer curve | off: Your speakers are the Bookshelf 2, not the Studio Monitor 5 this "
          "curve "
          "was made for, so the equalizer curve is skipped and yours is kept. | - | -",
          "audio.equalizer.speaker.0 | Equalizer curve for the Studio Monitor 5 | off: Your speaker is the Bookshelf "
          "2, not "
          "the Studio Monitor 5 this was made for, so this is skipped and yours is kept. | - | -",
          kEffects}},
        {"no speaker (step 4): off with the first speaker as the cause",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 0}]}, "keepAwake": [{"gear": 0}]})"}},
         planUnplugged({"spk"}),
         {"audio.equalizer | Equalizer curve | off: No speakers connected that match the Studio Monitor 5 this curve "
          "was "
          "made for. | gear 0 | -",
          "audio.equalizer.speaker.0 | Equalizer curve for the Studio Monitor 5 | off: No speaker connected that "
          "matches "
          "the Studio Monitor 5. | gear 0 | -",
          kEffects,
          "audio.keepAwake.0 | Keep the Studio Monitor 5 awake | off: No speaker connected that matches the Studio "
          "Monitor 5. | gear 0 | -"}},
        {"the person picks no device for the speaker",
         {{"audio", R"({"keepAwake": [{"gear": 0}]})"}},
         {},
         {"audio.equalizer | Equalizer curve | off: No speakers connected that match the Studio Monitor 5 this curve "
          "was "
          "made for. | gear 0 | -",
          kEffects,
          "audio.keepAwake.0 | Keep the Studio Monitor 5 awake | off: No speaker connected that matches the Studio "
          "Monitor 5. | gear 0 | -"},
         {{0, GearOverride::none()}}},
        {"curve references that do not count give no line: 1.5, -1, \"0\", past the list, null, no object",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 1.5}, {"gear": -1}, {"gear": "0"}, {"gear": 6},
                                                        {"gear": null}, 0, {"gear": 9007199254740993}]},
                       "keepAwake": [{"gear": 2.5}, {"gear": true}]})"}},
         {},
         {kEqualizerApplies, kEffects}},
        {"a whole number written with a fraction counts",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 0.0}]}})"}},
         {},
         {kEqualizerApplies, "audio.equalizer.speaker.0 | Equalizer curve for the Studio Monitor 5 | applies | - | -",
          kEffects}},
        {"two curves on one index: two lines of one id",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 0}, {"gear": 0}]}})"}},
         planUnplugged({"spk"}),
         {"audio.equalizer | Equalizer curve | off: No speakers connected that match the Studio Monitor 5 this curve "
          "was "
          "made for. | gear 0 | -",
          "audio.equalizer.speaker.0 | Equalizer curve for the Studio Monitor 5 | off: No speaker connected that "
          "matches "
          "the Studio Monitor 5. | gear 0 | -",
          "audio.equalizer.speaker.0 | Equalizer curve for the Studio Monitor 5 | off: No speaker connected that "
          "matches "
          "the Studio Monitor 5. | gear 0 | -",
          kEffects}},
        {"a curve for a microphone item: the device check speaks of its role",
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 2}]}})"}},
         [](ReceiverEnvironment& env) {
             // The right speaker stays connected so that the general line applies, and the off
             // text can come only from the microphone item the curve points at.
             env.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMicrophone("h", "Headset Mic")};
         },
         {kEqualizerApplies,
          "audio.equalizer.speaker.2 | Equalizer curve for the PodMic USB | off: Your microphone is the Headset Mic, "
          "not "
          "the PodMic USB this was made for, so this is skipped and yours is kept. | - | -",
          kEffects}},
    });
}

TEST(SharedSetupFitPlan, KeptInputAndMicrophone) {
    // Items 2 and 5 of the default gear, the PodMic USB and the Desk Mic, in the order the off
    // text names them.
    const std::string keepBoth = R"({"keepInput": {"enabled": true, "gear": [2, 5]}})";
    const std::string keepLine = "audio.keepInput | Keep a microphone as the input | ";
    // The cause names an item only when a single kept microphone is left to blame: [2, 1.5, "5",
    // 40] comes down to item 2 and gives gear 2, whereas two missing ones give a dash. An empty
    // list still makes a line when the feature is enabled and none when it is not. For the chain,
    // a permission question and the device note are joined in the state, but only the device note
    // reaches the attention column.
    runPlanCases({
        {"both kept microphones connected",
         {{"audio", keepBoth}},
         {},
         {kEqualizerApplies, kEffects, keepLine + "applies | - | -"}},
        {"one of two connected",
         {{"audio", keepBoth}},
         planUnplugged({"dmic"}),
         {kEqualizerApplies, kEffects,
          keepLine + "note: Only for the microphones you have. | - | Only for the microphones you have."}},
        {"none of two connected: off without a cause",
         {{"audio", keepBoth}},
         planUnplugged({"pod", "dmic"}),
         {kEqualizerApplies, kEffects,
          keepLine + "off: None of the microphones this keeps (PodMic USB, Desk Mic) are connected. | - | -"}},
        {"one kept and gone: the cause is that item",
         {{"audio", R"({"keepInput": {"enabled": false, "gear": [2, 1.5, "5", 40]}})"}},
         planUnplugged({"pod", "dmic"}),
         {kEqualizerApplies, kEffects,
          keepLine + "off: None of the microphones this keeps (PodMic USB) are connected. | gear 2 | -"}},
        {"by role only does not count as present",
         {{"audio", keepBoth}},
         [](ReceiverEnvironment& env) {
             // The headset shares the role of both kept microphones and still saves neither, so
             // the line is off as if nothing were connected.
             env.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMicrophone("h", "Headset Mic")};
         },
         {kEqualizerApplies, kEffects,
          keepLine + "off: None of the microphones this keeps (PodMic USB, Desk Mic) are connected. | - | -"}},
        {"switched on with no microphone listed",
         {{"audio", R"({"keepInput": {"enabled": true, "gear": []}})"}},
         planUnplugged({"pod", "dmic"}),
         {kEqualizerApplies, kEffects, keepLine + "applies | - | -"}},
        {"switched off with no microphone listed: no line",
         {{"audio", R"({"keepInput": {"enabled": false, "gear": []}})"}},
         {},
         {kEqualizerApplies, kEffects}},
        {"the chain's source by role only: a note to check the level",
         {{"microphone", R"({"source": 2})"}},
         [](ReceiverEnvironment& env) { env.gear = {fitMicrophone("h", "Headset Mic")}; },
         {"microphone.chain | Microphone chain | note: Made for the PodMic USB; yours is the Headset Mic. Check the "
          "level. "
          "| - | Made for the PodMic USB; yours is the Headset Mic. Check the level."}},
        {"the chain's source gone",
         {{"microphone", R"({"source": 2})"}},
         planUnplugged({"pod", "dmic"}),
         {"microphone.chain | Microphone chain | off: No microphone connected that matches the PodMic USB. | gear 2 | "
          "-"}},
        {"the microphone permission first, then its note beside the device's",
         {{"microphone", R"({"source": 2})"}},
         planBoth(planGranting({{Permission::microphone, PermissionStatus::notDetermined}}),
                  [](ReceiverEnvironment& env) { env.gear = {fitMicrophone("h", "Headset Mic")}; }),
         {"microphone.chain | Microphone chain | note: Norvane will ask for Microphone. Made for the PodMic USB; yours "
          "is "
          "the Headset Mic. Check the level. | - | Made for the PodMic USB; yours is the Headset Mic. Check the "
          "level."}},
        {"a source that does not count: only the permission decides",
         {{"microphone", R"({"source": "2"})"}},
         planUnplugged({"pod", "dmic"}),
         {"microphone.chain | Microphone chain | applies | - | -"}},
    });
}

// Some plugins missing leaves the line on with a note naming them; all missing turns it off with
// their names as the cause. A maker counts only when both the setup and this Mac give one, so an
// empty maker on either side matches by name alone.
TEST(SharedSetupFitPlan, Plugins) {
    // Both entries name a maker, so a Room Verb from Other Co is treated as not installed.
    const std::string two = R"({"effects": {"plugins": [{"name": "Room Verb", "maker": "Acme Audio"},
                                                       {"name": "Tape Echo", "maker": "Acme Audio"}]}})";
    auto installed = [](std::vector<InstalledPlugin> plugins) {
        // Replaces the installed list as a whole. The copy in the capture keeps the plugins alive
        // until the case runs.
        return [plugins](ReceiverEnvironment& env) { env.plugins = plugins; };
    };
    // Names and makers compare as gear models do, so " room verb\t" finds Room Verb. Entries
    // without a text name are passed over: with {"name": 3} and "x" nothing can be missing and the
    // line applies, while an empty list, or an object in its place, gives no line at all.
    runPlanCases({
        {"one of two installed",
         {{"audio", two}},
         installed({{"Room Verb", "Acme Audio", 1, 2, 3}}),
         {kEqualizerApplies, kEffects,
          "audio.plugins | Output plugins | note: Without “Tape Echo”, which is not installed here. | - | Without "
          "“Tape Echo”, which is not installed here."}},
        {"neither installed",
         {{"audio", two}},
         installed({{"Room Verb", "Other Co"}}),
         {kEqualizerApplies, kEffects,
          "audio.plugins | Output plugins | off: The plugins “Room Verb”, “Tape Echo” are not installed "
          "on this Mac. | plugins [Room Verb] [Tape Echo] | -"}},
        {"an installed plugin without a maker, and an entry without one",
         {{"audio",
           R"({"effects": {"plugins": [{"name": "Room Verb", "maker": "Acme Audio"}, {"name": "Tape Echo"}]}})"}},
         installed({{" room verb\t", ""}, {"TAPE ECHO", "Other Co"}}),
         {kEqualizerApplies, kEffects, "audio.plugins | Output plugins | applies | - | -"}},
        {"makers differ: the one plugin missing",
         {{"microphone", R"({"plugins": [{"name": "Voice Desk", "maker": "Acme Audio"}, {"maker": "Nameless"}]})"}},
         installed({{"Voice Desk", "Other Co"}}),
         {"microphone.chain | Microphone chain | applies | - | -",
          "microphone.plugins | Microphone plugins | off: The plugin “Voice Desk” is not installed on this Mac. | "
          "plugins [Voice Desk] | -"}},
        {"makers compared as models are",
         {{"microphone", R"({"plugins": [{"name": "Voice Desk", "maker": " ACME audio"}]})"}},
         installed({{"Voice Desk", "Acme Audio"}}),
         {"microphone.chain | Microphone chain | applies | - | -",
          "microphone.plugins | Microphone plugins | applies | - | -"}},
        {"no entry with a name: nothing is missing",
         {{"microphone", R"({"plugins": [{"name": 3}, "x"]})"}},
         {},
         {"microphone.chain | Microphone chain | applies | - | -",
          "microphone.plugins | Microphone plugins | applies | - | -"}},
        {"an empty plugins list gives no line",
         {{"microphone", R"({"plugins": []})"}, {"audio", R"({"effects": {"plugins": {}}})"}},
         {},
         {kEqualizerApplies, kEffects, "microphone.chain | Microphone chain | applies | - | -"}},
    });
}

// Parts whose lines depend on the content of their settings. Logitech rules get a line of their
// own, and the general rules line appears only when some entry is not one of them; 7 and
// {"trigger": "logi"} count as such, since neither has a trigger object of type logi.
TEST(SharedSetupFitPlan, KeysDisplayAndTypingLanguage) {
    // The start of the line for the typing language; the cases append its state.
    const std::string german = "typingLanguage | Typing language | ";
    // The first value is the input source id looked up in this Mac's enabled and installed sets,
    // the second the name shown in the texts.
    const SharedTypingLanguage language{"com.apple.keylayout.German", "German"};
    // A monitor that is connected but out of reach leaves the line on and speaks through the
    // attention note alone, whereas another model turns it off. The typing language comes from the
    // setup itself and not from a part, so it gets a line even with no settings, after the windows
    // line. Enabled wins without being listed as installed; installed alone means turned off, and
    // neither means not on this Mac.
    runPlanCases({
        {"Logitech rules only, no Logitech device",
         {{"keys", R"({"rules": [{"trigger": {"type": "logi", "button": "gesture"}}], "hid": []})"}},
         planUnplugged({"MX Master 3S"}),
         {"keys.settings | Keys and mouse on or off | applies | - | -",
          "keys.logitech | Logitech button rules | off: No Logitech device is connected. | - | -"}},
        {"Logitech rules with a device, other rules and key mappings",
         {{"keys",
           R"({"rules": [{"trigger": {"type": "logi"}}, 7, {"trigger": "logi"}], "hid": [{"from": "capsLock"}]})"}},
         {},
         {"keys.settings | Keys and mouse on or off | applies | - | -",
          "keys.rules | Key and mouse rules | applies | - | -",
          "keys.logitech | Logitech button rules | applies | - | -",
          "keys.mappings | Caps Lock and modifier key changes | note: " + kKeysChange + " | - | " + kKeysChange}},
        {"key mappings take the keys check's off text but never its note; their own note is shown",
         {{"keys", R"({"hid": [{"from": "capsLock"}]})"}},
         planGranting({{Permission::inputMonitoring, PermissionStatus::notDetermined}}),
         {"keys.settings | Keys and mouse on or off | note: Norvane will ask for Input Monitoring. | - | -",
          "keys.mappings | Caps Lock and modifier key changes | note: " + kKeysChange + " | - | " + kKeysChange}},
        {"a display part without a monitor, monitors connected",
         {{"display", R"({"values": {"brightness": 70}})"}},
         {},
         {"display | Monitor brightness, contrast, color and sharpness | off: No monitor is connected. | - | -"}},
        {"the monitor here but out of reach",
         {{"display", R"({"monitor": 1})"}},
         [](ReceiverEnvironment& env) { env.unreachableDisplayKeys = {"mon"}; },
         {"display | Monitor brightness, contrast, color and sharpness | applies | - | Norvane can’t control the "
          "Strandvik 27Q right now."}},
        {"another monitor model",
         {{"display", R"({"monitor": 1})"}},
         [](ReceiverEnvironment& env) { env.gear = {fitMonitor("l", "Lumen 24")}; },
         {"display | Monitor brightness, contrast, color and sharpness | off: Your monitor is the Lumen 24, not the "
          "Strandvik 27Q these values were made for, so they are skipped. | - | -"}},
        {"no monitor",
         {{"display", R"({"monitor": 1})"}},
         planUnplugged({"mon"}),
         {"display | Monitor brightness, contrast, color and sharpness | off: No monitor connected matches the "
          "Strandvik "
          "27Q these values were made for. | gear 1 | -"}},
        {"the typing language switched on",
         {{"windows", "{}"}},
         [](ReceiverEnvironment& env) { env.enabledInputSources = {"com.apple.keylayout.German"}; },
         {"windows | Window layouts and shortcuts | applies | - | -", german + "note: German | - | -"},
         {},
         {},
         language},
        {"the typing language installed only",
         {},
         [](ReceiverEnvironment& env) { env.installedInputSources = {"com.apple.keylayout.German"}; },
         {german + "off: German is turned off on this Mac. | - | -"},
         {},
         {},
         language},
        {"the typing language absent", {}, {}, {german + "off: German is not on this Mac. | - | -"}, {}, {}, language},
    });
}

// The person's choice acts on lines that would otherwise apply. One already off for missing gear
// keeps its own text and cause, so the display line still tells which monitor is wanted although
// its id is in the list.
TEST(SharedSetupFitPlan, SwitchedOffByThePerson) {
    // Ids compare exactly and unknown ones are ignored: Audio.Equalizer leaves audio.equalizer on,
    // and no.such.line adds nothing.
    runPlanCases({
        {"a line off for gear keeps its reason; lines that apply go off, keeping their notes",
         {{"display", R"({"monitor": 1})"},
          {"windows", "{}"},
          {"audio", R"({"effects": {"plugins": [{"name": "Room Verb"}, {"name": "Tape Echo"}]}})"}},
         [](ReceiverEnvironment& env) {
             // One of the two plugins is here, so the line would apply with a note. That is what
             // lets the case show the note surviving in the attention column after the switch.
             env.plugins = {{"Room Verb", ""}};
             std::erase_if(env.gear, [](const DeviceSignature& d) { return d.key == "mon"; });
         },
         {kEqualizerApplies, kEffects,
          "audio.plugins | Output plugins | off: You switched this off. | person | Without “Tape Echo”, which is "
          "not installed here.",
          "windows | Window layouts and shortcuts | off: You switched this off. | person | -",
          "display | Monitor brightness, contrast, color and sharpness | off: No monitor connected matches the "
          "Strandvik "
          "27Q these values were made for. | gear 1 | -"},
         {},
         {"display", "windows", "audio.plugins", "no.such.line", "Audio.Equalizer"}},
    });
}

TEST(SharedSetupFitPlan, PlanQuestions) {
    // Two curves on the same speaker, to get two lines with one id. The plan is then the
    // equalizer, the two curves, the effects and the windows line.
    const auto setup =
        setupOf(kPlanGear, {{"audio", tree(R"({"equalizer": {"speakerCurves": [{"gear": 0}, {"gear": 0}]}})")},
                            {"windows", tree("{}")}});
    auto env = planEnvironment();
    auto plan = SharedSetupFit::plan(setup, env, {}, {"windows"});
    // Has to stop the test on a mismatch, as the lines are reached by fixed position up to 4
    // below.
    ASSERT_EQ(plan.lines.size(), 5u);
    // Two lines of one id: line() gives the first.
    plan.lines[2].title = "the second";
    ASSERT_TRUE(plan.line("audio.equalizer.speaker.0"));
    EXPECT_EQ(plan.line("audio.equalizer.speaker.0")->title, "Equalizer curve for the Studio Monitor 5");
    // The number in the id is the gear index and not a count of curves, so the second curve on
    // item 0 does not become speaker.1.
    EXPECT_FALSE(plan.line("audio.equalizer.speaker.1"));
    // The windows line is here because it was switched off by id; the same plan without that set,
    // below, has nothing off.
    ASSERT_EQ(plan.off().size(), 1u);
    EXPECT_EQ(plan.off()[0].id, "windows");
    EXPECT_TRUE(SharedSetupFit::plan(setup, env).off().empty());
    EXPECT_EQ(plan.lines[0].part, "audio");
    EXPECT_EQ(plan.lines[1].kind, LineKind::speakerCurve(0));
    EXPECT_EQ(plan.lines[4].kind, LineKind::of(LineKind::Case::windows));
}

// The helpers behind the tables, called directly. An off text wins and drops the notes; otherwise
// the notes present are joined with a space, and with none the state is a plain applies and not a
// note with empty text.
TEST(SharedSetupFitPlan, CombiningStatesAndVersions) {
    EXPECT_EQ(Planner::state("off", {"a"}), LineState::off("off"));
    EXPECT_EQ(Planner::state(std::nullopt, {std::nullopt, "b", std::nullopt, "c"}), LineState::appliesWithNote("b c"));
    EXPECT_EQ(Planner::state(std::nullopt, {std::nullopt}), LineState::applies());
    // Empty parts vanish, so the double dot does not leave a 0 between 14 and 2.
    EXPECT_EQ(Planner::version("14..2"), (std::vector<std::int64_t>{14, 2}));
    EXPECT_EQ(Planner::version(""), (std::vector<std::int64_t>{}));
    // A part must be a whole number from end to end. A sign is read, but x, "2 beta" and a number
    // too large for 64 bits each become 0 and keep their place, so the parts after them do not
    // shift.
    EXPECT_EQ(Planner::version("+14.-1.x.2 beta.99999999999999999999"), (std::vector<std::int64_t>{14, -1, 0, 0, 0}));
}
