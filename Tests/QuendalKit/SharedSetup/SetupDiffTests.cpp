// Per-line change counts: tables of worded paths, flattened values and compared sections, and
// the counts of a planned setup's lines.

#include "QuendalKit/SharedSetup/Merger.h"
#include "QuendalKit/SharedSetup/SetupDiff.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace quendalkit;
using namespace fittest;

// Tests SetupDiff from its small pieces up to whole plans. words and detail turn a value's path
// into readable text, flatten turns a JSON tree into a map from path to text, and change compares
// two part maps and gives a count with a few worded examples. The last tests plan a setup with
// SharedSetupFit against an environment and ask lineChanges for the counts per line. That
// environment holds the "before" values, so several tests alter it and ask again with the same
// plan.
TEST(SetupDiff, WordsTable) {
    // Indexes count from zero in paths and from one in words, so bands[1] reads "bands 2". Camel
    // case splits into lowercase words while units keep their form, as "gain dB". Brackets without
    // a number stay as they are, an unclosed "taps[2" still reads as an index, and empty segments
    // from stray dots are dropped.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"bands[1].gainDb", "bands 2 › gain dB"},
        {"highPassHz", "high pass Hz"},
        {"eq.defaultProfile.preampDB", "eq › default profile › preamp dB"},
        {"lowShelf", "low shelf"},
        {"mic.sourceUID", "mic › source uid"},
        {"rules[0]", "rules 1"},
        {"bands[]", "bands[]"},
        {"bands[x]", "bands[x]"},
        {"taps[2", "taps 3"},
        {"a..b.", "a › b"},
        {"Gain", "gain"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(SetupDiff::words(path), expected) << path;
}

// A change detail names the page, the device, the band or rule and the unit; no raw path,
// internal separator or device key reaches the person.
TEST(SetupDiff, DetailWordsTable) {
    const std::string headset = "USB:Corvel:HS-40:0100";
    // The first map gives device names by device key, the second gives item names by the path of
    // their name member. The empty name of rules[1] checks the fallback to its number, "Key rule
    // 2".
    const SetupDiff::DetailNames names{
        {{headset, "Corvel HS-40 USB Headset"}},
        {{"rules[0].name", "Caps to Escape"}, {"rules[1].name", ""}, {"mic.plugins[0].name", "Room Verb"}}};
    // Without a known name the text is built from the key itself: "USB:Corvel:HS-40:0100" becomes
    // "Corvel HS-40 USB", with the last field left out.
    const SetupDiff::DetailNames none;
    struct Case {
        std::string part, path;
        // An absent value differs from an empty one. Absent before reads "not set" and absent
        // after reads "removed", while an empty string reads "no name" for a name and "empty"
        // elsewhere.
        std::optional<std::string> was, now;
        const SetupDiff::DetailNames* names;
        std::string expected;
    };
    // Some numbers are worded by their meaning. Subtype 1920361069 is 0x7276626D, the four
    // characters ‘rvbm’. Key code 0 is A and 2 is D. Modifiers use two different masks: in key
    // rules 8 is ⌘ and 15 is all four keys, while window shortcuts use Carbon's bits, where 6400 =
    // 4096 + 2048 + 256 is ⌃⌥⌘. A key mapping's source stays a plain number.
    const std::vector<Case> cases{
        {"audio", "eq.profiles." + headset + ".bands[0].freq", std::nullopt, "120", &names,
         "Equalizer, Corvel HS-40 USB Headset, band 1: frequency not set → 120 Hz"},
        {"audio", "eq.profiles." + headset + ".bands[0].freq", std::nullopt, "120", &none,
         "Equalizer, Corvel HS-40 USB, band 1: frequency not set → 120 Hz"},
        {"audio", "eq.profiles." + headset + ".bands[2].gainDB", "0", "3", &names,
         "Equalizer, Corvel HS-40 USB Headset, band 3: gain 0 dB → 3 dB"},
        {"audio", "eq.profiles." + headset + ".bands[2].q", "0.7", "1.2", &names,
         "Equalizer, Corvel HS-40 USB Headset, band 3: Q 0.7 → 1.2"},
        {"audio", "eq.profiles." + headset + ".bands[0].kind", "peak", "lowShelf", &names,
         "Equalizer, Corvel HS-40 USB Headset, band 1: type peak → low shelf"},
        {"audio", "eq.profiles." + headset + ".preampDB", "0", "-2.5", &names,
         "Equalizer, Corvel HS-40 USB Headset: preamp 0 dB → -2.5 dB"},
        {"audio", "eq.profiles." + headset + ".enabled", "off", "on", &names,
         "Equalizer, Corvel HS-40 USB Headset: off → on"},
        {"audio", "eq.targetUID", std::nullopt, headset, &names,
         "Equalizer: output device not set → Corvel HS-40 USB Headset"},
        {"audio", "eq.dynamics.compressor.thresholdDB", "-20", "-18", &names,
         "Equalizer, dynamics, compressor: threshold -20 dB → -18 dB"},
        {"audio", "eq.plugins[1].name", std::nullopt, "Room Verb", &names,
         "System effects, effect 2: name not set → Room Verb"},
        {"audio", "mic.plugins[0].subtype", std::nullopt, "1920361069", &names,
         "Microphone effects, “Room Verb”: subtype not set → ‘rvbm’"},
        {"audio", "mic.plugins[0].manufacturer", std::nullopt, "Acme", &names,
         "Microphone effects, “Room Verb”: maker not set → Acme"},
        {"audio", "mic.highPassHz", "80", "100", &names, "Microphone: high-pass frequency 80 Hz → 100 Hz"},
        {"audio", "mic.eq.bands[1].gainDB", "0", "4", &names, "Microphone, equalizer, band 2: gain 0 dB → 4 dB"},
        {"audio", "mic.sourceUID", std::nullopt, headset, &names,
         "Microphone: microphone not set → Corvel HS-40 USB Headset"},
        {"audio", "inputPin.preferredUIDs[0]", std::nullopt, headset, &names,
         "Preferred microphones: microphone 1 not set → Corvel HS-40 USB Headset"},
        {"audio", "keepAlive." + headset + ".levelDB", "-60", "-50", &names,
         "Keep audio awake, Corvel HS-40 USB Headset: level -60 dB → -50 dB"},
        {"input", "rules[0].holdMs", "200", "150", &names, "Key rule “Caps to Escape”: hold after 200 ms → 150 ms"},
        {"input", "rules[1].hold.modifiers._0", std::nullopt, "15", &names,
         "Key rule 2, hold: modifiers not set → ⌃⌥⇧⌘"},
        {"input", "rules[1].trigger.key._0", "0", "2", &names, "Key rule 2, trigger: key A → D"},
        {"input", "rules[1].tap.chord._0.mods", "0", "8", &names, "Key rule 2, tap: modifiers none → ⌘"},
        {"input", "rules[1].tap.sequence._0[1].key", std::nullopt, "2", &names,
         "Key rule 2, tap, sequence 2: key not set → D"},
        {"input", "rules[1].enabled", "off", std::nullopt, &names, "Key rule 2: off → removed"},
        // A blanked value is worded; a value that holds the arrow is quoted.
        {"input", "rules[0].name", "Back button → Back", "", &names, "Key rule 1: name “Back button → Back” → no name"},
        {"input", "rules[0].name", "", "Caps → Esc", &none, "Key rule 1: no name → “Caps → Esc”"},
        {"audio", "eq.plugins[1].name", "", "Room Verb", &names, "System effects, effect 2: no name → Room Verb"},
        {"sharedThing", "outer.label", "a", "", &none, "Shared thing, outer: label a → empty"},
        {"input", "invertMouseWheel", "off", "on", &none, "Keys and mouse: reverse mouse scrolling off → on"},
        {"input", "hidMappings[0].src", std::nullopt, "57", &none, "Key mapping 1: from key not set → 57"},
        {"windows", "gap", "2", "8", &none, "Windows: gap 2 → 8"},
        {"windows", "custom.leftHalf.keyCode", std::nullopt, "2", &none, "Window shortcut, Left half: key not set → D"},
        {"windows", "custom.leftHalf.modifiers", std::nullopt, "6400", &none,
         "Window shortcut, Left half: modifiers not set → ⌃⌥⌘"},
        {"windows", "disabled[0]", std::nullopt, "restore", &none,
         "Windows: shortcut switched off 1 not set → Restore"},
        {"windows", "shortcutsEnabled", "on", "off", &none, "Windows: keyboard shortcuts on → off"},
        {"clipboard", "enabled", "off", "on", &none, "Clipboard: record clipboard history off → on"},
        {"clipboard", "maxItems", "50", "500", &none, "Clipboard: keep up to 50 items → 500 items"},
        {"clipboard", "maxAgeDays", "7", "30", &none, "Clipboard: forget after 7 days → 30 days"},
        {"sharedThing", "outer.innerValue", "a", "b", &none, "Shared thing, outer: inner value a → b"},
    };
    for (const auto& c : cases) {
        // Absence is passed as a null pointer, so an empty string can still arrive as a value of
        // its own.
        const auto got =
            SetupDiff::detail(c.part, c.path, c.was ? &*c.was : nullptr, c.now ? &*c.now : nullptr, *c.names);
        EXPECT_EQ(got, c.expected) << c.part << " " << c.path;
        // The "›" that words puts between steps is among the forbidden texts, so detail must join
        // its steps differently. "USB:" is searched with its colon because "USB" alone is a proper
        // part of a device name.
        for (const char* raw : {"›", "[", "]", "_0", "0100", "USB:"})
            EXPECT_EQ(got.find(raw), std::string::npos) << got;
    }
}

TEST(SetupDiff, FlattenTable) {
    // Fractions are rounded to two decimals, halves away from zero: -0.005 gives "-0.01". Large
    // numbers keep six significant digits, so 1234567.891 gives "1.23457e+06". Empty lists and
    // objects leave no entry at all; a null member gives "none", but a null root gives an empty
    // map.
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> cases{
        {R"({"on": true, "off": false, "n": 3, "neg": -12, "whole": 1.0})",
         {{"on", "on"}, {"off", "off"}, {"n", "3"}, {"neg", "-12"}, {"whole", "1"}}},
        {R"({"a": 0.333, "b": 0.331, "c": 0.334, "d": 2500000000, "e": 1000000000, "f": -0.005, "g": 1234567.891})",
         {{"a", "0.33"},
          {"b", "0.33"},
          {"c", "0.33"},
          {"d", "2.5e+09"},
          {"e", "1e+09"},
          {"f", "-0.01"},
          {"g", "1.23457e+06"}}},
        {R"({"bands": [{"hz": 60}, {"q": null}], "empty": [], "o": {}, "s": "Nav"})",
         {{"bands[0].hz", "60"}, {"bands[1].q", "none"}, {"s", "Nav"}}},
        {"null", {}},
        {R"([1, [true]])", {{"[0]", "1"}, {"[1][0]", "on"}}},
    };
    for (const auto& [json, expected] : cases) {
        // A new map for each case, since flatten adds its entries to the one it is handed.
        std::map<std::string, std::string> out;
        SetupDiff::flatten(tree(json), "", out);
        EXPECT_EQ(out, expected) << json;
    }
}

TEST(SetupDiff, NumbersIgnoreTheLocale) {
    // Copied into a string at once, because the next setlocale call may overwrite the text behind
    // the returned pointer.
    const std::string was = std::setlocale(LC_ALL, nullptr);
    // If the locale is missing, setlocale returns null and changes nothing, so the check then runs
    // under the locale already set.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // where it is installed: a comma would stand for the point
    std::map<std::string, std::string> out;
    SetupDiff::flatten(tree(R"({"gain": 2.5, "big": 3.5e10})"), "", out);
    // Restored before the comparison, as the locale belongs to the whole process and later tests
    // would inherit it.
    std::setlocale(LC_ALL, was.c_str());
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"big", "3.5e+10"}, {"gain", "2.5"}}));
}

// Values are compared by position, not by item id. Replacing rules A and B by C leaves rule 1
// equal and removes rule 2's one value, which counts as 1. The ids of rules and effect slots are
// skipped, but an id elsewhere counts, as in "Audio: id k → m".
TEST(SetupDiff, ChangeTable) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
        // Counts all differing values, including those beyond the examples.
        std::int64_t changed;
        std::vector<std::string> examples;
        std::int64_t more;
    };
    // Examples list changed values first, then new ones, then removed ones, and stop at four. In
    // the six-value case v, w, x, y and z change and a.fresh is new; v to y are shown, so z and
    // fresh make up the remaining 2. Equality is judged on the flattened text: 1 equals 1.0, and
    // 0.331 equals 0.334 because both read "0.33".
    const std::vector<Case> cases{
        {"nothing changes", {{"audio", R"({"a": 1})"}}, {{"audio", R"({"a": 1.0})"}}, 0, {}, 0},
        {"six values: changed ones first though the new value's part sorts first",
         {{"b", R"({"x": 1, "y": 2, "z": 3, "w": 4, "v": 5})"}},
         {{"a", R"({"fresh": true})"}, {"b", R"({"v": 6, "w": 7, "x": 8, "y": 9, "z": 10})"}},
         6,
         {"B: v 5 → 6", "B: w 4 → 7", "B: x 1 → 8", "B: y 2 → 9"},
         2},
        {"a value absent before is not set; one the line takes away is removed, after the others",
         {{"audio", R"({"gone": 1, "eq": {"bands": [{"gainDb": 0}]}})"}},
         {{"audio", R"({"eq": {"bands": [{"gainDb": 3}, {"hz": 60}]}})"}},
         3,
         {"Equalizer, band 1: gain 0 dB → 3 dB", "Equalizer, band 2: hz not set → 60", "Audio: gone 1 → removed"},
         0},
        {"this Mac's own rules a take replaces are counted",
         {{"input", R"({"rules": [{"id": "A", "enabled": true}, {"id": "B", "enabled": false}]})"}},
         {{"input", R"({"rules": [{"id": "C", "enabled": true}]})"}},
         1,
         {"Key rule 2: off → removed"},
         0},
        {"beyond two decimals is equal", {{"a", R"({"g": 0.331})"}}, {{"a", R"({"g": 0.334})"}}, 0, {}, 0},
        {"a null member is the text none", {{"a", R"({"g": 1})"}}, {{"a", R"({"g": null})"}}, 1, {"A: g 1 → none"}, 0},
        {"invalid JSON or a bare scalar before makes every value new",
         {{"a", "{oops"}, {"b", "7"}},
         {{"a", R"({"x": 1})"}, {"b", R"({"y": "on"})"}},
         2,
         {"A: x not set → 1", "B: y not set → on"},
         0},
        {"parts only before are not compared",
         {{"a", R"({"x": 1})"}, {"z", R"({"x": 2})"}},
         {{"a", R"({"x": 1})"}},
         0,
         {},
         0},
        {"fresh rule and effect slot ids are not changes",
         {{"input", R"({"rules": [{"id": "A", "enabled": true}]})"},
          {"audio", R"({"eq": {"plugins": []}, "id": "k"})"}},
         {{"input", R"({"rules": [{"id": "B", "enabled": true}, {"id": "C"}]})"},
          {"audio", R"({"eq": {"plugins": [{"id": "D", "name": "Verb"}]}, "id": "m"})"}},
         2,
         {"Audio: id k → m", "System effects, effect 1: name not set → Verb"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PartMap before, after;
        for (const auto& [k, v] : c.before) before[k] = Data(v);
        for (const auto& [k, v] : c.after) after[k] = Data(v);
        // A line with nothing but an id is enough, since the id is simply carried into the result.
        const auto got = SetupDiff::change({.id = "the.line"}, before, after);
        EXPECT_EQ(got.lineID, "the.line");
        EXPECT_EQ(got.changed, c.changed);
        EXPECT_EQ(got.examples, c.examples);
        EXPECT_EQ(got.more(), c.more);
        EXPECT_EQ(got.isNoChange(), c.changed == 0);
    }
}

namespace {

// This Mac holding every part the full setup carries, so that counts show only the line's own.
ReceiverEnvironment diffEnvironment() {
    ReceiverEnvironment env;
    // A line whose gear or effect is missing can be planned as off and would then have no count,
    // so the environment lists a device of each kind and an effect.
    env.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMonitor("mon", "Strandvik 27Q"),
                fitMicrophone("pod", "PodMic USB"), fitLogitech("MX Master 3S")};
    env.plugins = {{"Room Verb", "Acme Audio", 1, 2, 3}};
    env.macOS = "15.5";
    // Starts each part at the defaults, so a value the setup leaves at its default does not count.
    // The result of defaults is dereferenced, so a key added here must be one that Merger has
    // defaults for.
    for (const auto* key : {"audio", "windows", "clipboard", "input"})
        env.sections[key] = Data(support::json::encoded(*Merger::defaults(key), false));
    // Must follow the loop, which also writes "input". With the switch off and both lists empty,
    // turning it on is a single change and each value of an added rule counts as new.
    env.sections["input"] =
        Data(std::string(R"({"enabled": false, "invertMouseWheel": false, "rules": [], "hidMappings": []})"));
    // The same identifier that the test below gives the setup as its typing language.
    env.enabledInputSources = {"com.example.dvorak"};
    return env;
}

} // namespace

TEST(SetupDiff, LineChangesOfAPlannedSetup) {
    auto setup = *SharedSetup::fromJSON(fullSetup());
    setup.typingLanguage = SharedTypingLanguage{"com.example.dvorak", "Dvorak"};
    auto env = diffEnvironment();
    // The last argument names the lines switched off; here "windows" is one, to show that an off
    // line gets no entry.
    const auto plan = SharedSetupFit::plan(setup, env, {}, {"windows"});
    const auto counts = SetupDiff::lineChanges(setup, plan, env);
    EXPECT_FALSE(counts.contains("windows"));
    // Each line that is not off has an entry, even one with nothing to change, as the typing
    // language shows below.
    EXPECT_EQ(counts.size(), plan.lines.size() - plan.off().size());

    EXPECT_EQ(counts.at("keys.settings"), (LineChange{"keys.settings", 1, {"Keys and mouse: off → on"}}));
    EXPECT_EQ(counts.at("typingLanguage"), (LineChange{"typingLanguage", 1, {"Typing in Dvorak"}}));
    // Four rules of 10, 13, 9 and 7 values, none of their fresh ids among them; the same at every replan.
    const auto& rules = counts.at("keys.rules");
    EXPECT_EQ(rules.changed, 39);
    // Four examples stand for 39 values, and the remaining 35 appear only in the count. A rule's
    // own switch has no label of its own, so it reads "Key rule 1: not set → on".
    EXPECT_EQ(rules.examples,
              (std::vector<std::string>{"Key rule 1: also when extra modifiers are held not set → off",
                                        "Key rule 1: not set → on", "Key rule 1, hold: modifiers not set → ⌃⌥⇧⌘",
                                        "Key rule 1: hold after not set → 200 ms"}));
    // Asking again with the same plan must give an equal result; a generated id that slipped into
    // the values would make the two runs differ.
    EXPECT_EQ(SetupDiff::lineChanges(setup, plan, env).at("keys.rules"), rules);
    EXPECT_EQ(SetupDiff::lineChanges(setup, plan, env).at("audio.plugins"), counts.at("audio.plugins"));

    // The plan stays the same and just the environment changes, so the count follows the input
    // source in use at the time of the call: none for Dvorak itself, one for Colemak or when it is
    // unset, as above.
    env.currentInputSource = "com.example.dvorak";
    EXPECT_EQ(SetupDiff::lineChanges(setup, plan, env).at("typingLanguage"), (LineChange{"typingLanguage", 0, {}}));
    env.currentInputSource = "com.example.colemak";
    EXPECT_EQ(SetupDiff::lineChanges(setup, plan, env).at("typingLanguage").changed, 1);

    // Switching off every line of the plan must leave an empty map, not entries with a count of
    // zero.
    std::set<std::string> all;
    for (const auto& l : plan.lines) all.insert(l.id);
    EXPECT_TRUE(SetupDiff::lineChanges(setup, SharedSetupFit::plan(setup, env, {}, all), env).empty());
}

TEST(SetupDiff, TheDisplayLineCountsAndWordsTheMonitorValuesItWrites) {
    ReceiverEnvironment env;
    env.gear = {fitMonitor("mon", "Strandvik 27Q")};
    env.macOS = "15.5";
    // "monitor": 0 is an index into the gear list, which makes the Strandvik display the one these
    // three values are for.
    const auto setup =
        setupOf(R"([{"role": "display", "model": "Strandvik 27Q"}])",
                {{"display", tree(R"({"monitor": 0, "values": {"brightness": 35, "contrast": 60, "sharpness": 5}})")}});
    const auto plan = SharedSetupFit::plan(setup, env);
    // A value missing from `read` is worded "not read" here, unlike the "not set" of the other
    // parts, and still counts as a change.
    const struct {
        const char* name;
        std::map<std::string, std::int64_t> read;
        std::vector<std::string> values; // the worded values, before the preset's line
    } cases[] = {
        {"never read",
         {},
         {"Display, Strandvik 27Q: brightness not read → 35", "Display, Strandvik 27Q: contrast not read → 60",
          "Display, Strandvik 27Q: sharpness not read → 5"}},
        {"two already as written",
         {{"brightness", 70}, {"contrast", 60}, {"sharpness", 5}},
         {"Display, Strandvik 27Q: brightness 70 → 35"}},
    };
    // Taken before any monitor values are known, so all three count. Whatever exceeds 3 comes from
    // the preset, which keeps the test free of a fixed number for it.
    const auto alone = SetupDiff::lineChanges(setup, plan, env).at("display");
    const auto presetChanges = alone.changed - 3;
    // The order of the cases matters: the environment is kept between rounds, so "never read" has
    // to run before the case that fills in values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keyed by the device key the monitor was given in `env.gear`.
        if (!c.read.empty()) env.displayValues["mon"] = c.read;
        const auto d = SetupDiff::lineChanges(setup, plan, env).at("display");
        // Guards the range below, which would run past the end if there were fewer examples than
        // expected values.
        ASSERT_GE(d.examples.size(), c.values.size());
        // Compares just the leading examples, since text about the preset may follow them.
        EXPECT_EQ(std::vector<std::string>(d.examples.begin(),
                                           d.examples.begin() + static_cast<std::ptrdiff_t>(c.values.size())),
                  c.values);
        // In the second case contrast 60 and sharpness 5 already match, so brightness 70 → 35 is
        // the one value left and the total is 1 plus the preset's share.
        EXPECT_EQ(d.changed, static_cast<std::int64_t>(c.values.size()) + presetChanges);
    }
    // Makes sure the preset adds to the count at all; with a share of zero the sums above would
    // hold without it.
    EXPECT_GE(presetChanges, 1) << "the preset the recipe names";
}
