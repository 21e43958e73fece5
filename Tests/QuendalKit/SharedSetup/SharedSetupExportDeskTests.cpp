// The "windows", "keys", "clipboard" and "display" parts of an export, from the engines' own
// settings records: what is copied, turned into words, and left out with which sentence.

#include "ExportFixtures.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <functional>

using namespace exporttest;
using inputcore::Chord;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Rule;
using inputcore::Trigger;
using windowcore::WindowAction;

namespace {

// Hands the export one raw section and asks for the windows part alone, so an edit to the record
// tree shows up in the returned JSON with nothing from other parts mixed in.
JSONValue windowsExportOf(const JSONValue& section) {
    return exportedPart(exportOf(recipeOf({}, {{"windows", treeBytes(section)}}), {{"windows"}}), "windows");
}

// Builds a rule with no required modifiers and no hold. The name comes last and defaults to empty,
// because a kept rule with a name adds a "Rule names" removal that most cases would then have to
// expect.
Rule deskExportRule(Trigger trigger, Output tap, std::string name = {}) {
    return Rule(std::move(name), trigger, Mods{}, std::move(tap));
}

} // namespace

// Each check builds a typed settings record, turns it into a tree, spoils or edits single keys
// there and exports the bytes. The detour through the tree is what lets the cases hold values that
// the typed record has no room for, such as an unknown action name.
TEST(SharedSetupExportDesk, WindowsSectionToPart) {
    windowcore::WindowSettings settings;
    settings.gap = 8;
    settings.cycleHalves = false;
    // Maximize is set before leftHalf, yet the part lists leftHalf first: shortcuts come out in a
    // fixed action order, not in the order they were assigned.
    settings.custom[WindowAction::maximize] = {46, shortcuts::Shortcut::cmd | shortcuts::Shortcut::opt};
    settings.custom[WindowAction::leftHalf] = {123, shortcuts::Shortcut::ctrl | shortcuts::Shortcut::opt};
    settings.disabled = {WindowAction::restore};
    JSONValue section = recordTree(settings);
    // Replaces the typed value with a list holding a duplicate and a name that is no action. The
    // part must read leftHalf, restore: the repeat collapses, "spin" disappears and the order is
    // again that of the actions.
    put(section, "disabled", tree(R"(["restore", "leftHalf", "leftHalf", "spin"])"));
    const JSONValue part = windowsExportOf(section);
    EXPECT_EQ(part, tree(R"({"shortcutsEnabled": true, "gapPoints": 8, "cycleHalves": false, "snapByDrag": true,
        "drawer": null, "disabled": ["leftHalf", "restore"],
        "shortcuts": [{"action": "leftHalf", "key": 123, "modifiers": ["option", "control"]},
                      {"action": "maximize", "key": 46, "modifiers": ["command", "option"]}]})"));

    // The drawer: missing or null is null, an empty list stays empty, names in action order.
    for (const auto& [drawer, written] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, "null"},
             {"null", "null"},
             {"[]", "[]"},
             {R"(["center", "leftHalf", 3, "spin"])", R"(["leftHalf", "center"])"}}) {
        // Starts from default settings on each turn, so the drawer is the one thing that differs
        // between the four inputs.
        JSONValue s = recordTree(windowcore::WindowSettings{});
        // An empty optional takes the key out of the tree, while a tree of null leaves the key
        // there with a null value. Both have to end as null in the part.
        put(s, "drawerActions", drawer ? std::optional(tree(*drawer)) : std::nullopt);
        EXPECT_EQ(at(windowsExportOf(s), "drawer"), tree(written)) << drawer.value_or("missing");
    }

    // Unreadable shortcuts: an action that is none, no key code, a modifier outside the four.
    JSONValue bad = recordTree(settings);
    // The key code and mask here are fine by themselves, so the unknown action name alone makes
    // this entry unreadable.
    put(bad, "custom.spin", tree(R"({"keyCode": 1, "modifiers": 256})"));
    put(bad, "custom.topHalf", tree(R"({"modifiers": 256})"));
    // 257 is 256 plus 1. The bit 256 passes in the entry for "spin" above, so it is the stray bit
    // 1 that makes the whole shortcut unreadable, rather than being masked off.
    put(bad, "custom.rightHalf", tree(R"({"keyCode": 2, "modifiers": 257})"));
    const auto result = exportOf(recipeOf({}, {{"windows", treeBytes(bad)}}), {{"windows"}});
    // Three different causes share one sentence and one count, so the user sees a single line
    // ending in (3).
    EXPECT_EQ(removalTexts(result), std::vector<std::string>{"windows|Window shortcuts Norvane could not read (3)"});
    // The two good shortcuts from the first record survive: one bad entry costs only itself, not
    // the list.
    EXPECT_EQ(at(exportedPart(result, "windows"), "shortcuts").array()->size(), 2u);
    ASSERT_TRUE(result.setup);
    EXPECT_EQ(result.setup->requirements.permissions, std::vector<std::string>{"accessibility"});

    // A mask of 1.5 reads as none: written with no modifiers, which the checker then refuses.
    JSONValue fraction = recordTree(windowcore::WindowSettings{});
    // A fractional mask takes another path than the bad bit above. The shortcut is not dropped and
    // counted; it stays in the part without modifiers and the check then stops the whole export.
    put(fraction, "custom.center", tree(R"({"keyCode": 8, "modifiers": 1.5})"));
    const auto refused = exportOf(recipeOf({}, {{"windows", treeBytes(fraction)}}), {{"windows"}});
    EXPECT_FALSE(refused.setup);
    ASSERT_FALSE(refused.violations.empty());
    // A search with rfind from position 0 that returns 0 means "starts with", so the line may go
    // on to name a member inside the shortcut.
    EXPECT_EQ(refused.violations.front().line.rfind("settings.windows.shortcuts[0]", 0), 0u)
        << refused.violations.front().line;
    // A refused value is a violation and not a removal, so the list of things left out has to stay
    // empty here.
    EXPECT_TRUE(refused.removed.empty());
}

// Each case feeds one to three rules through the keys part and states the rules written and the
// removal sentences. A rule with something unshareable or unreadable in its trigger, tap or hold
// is left out as a whole; the exceptions are the null hold, the unknown modifier bit and the
// unreadable steps of a sequence.
TEST(SharedSetupExportDesk, KeyRulesTable) {
    struct KeysCase {
        const char* name;
        std::vector<Rule> rules;
        // Left empty when the typed rules already say everything; the loop tests it first, since
        // calling an empty std::function throws.
        std::function<void(JSONValue&)> edit; // on the first rule's tree
        std::string written;                  // the part's rules
        std::vector<std::string> removed;
    };
    const Trigger f13 = Trigger::key(105);
    const Output copy = Output::chord(Chord(8, Mods::command));
    Rule held = deskExportRule(f13, copy);
    // The tap of this rule could be shared by itself. The hold must take the entire rule out,
    // because keeping just the tap would give the receiver a rule that behaves differently.
    held.hold = Output::shell("rm -rf ~");
    // The control is given as hexadecimal 0x56 and expected as the decimal number 86.
    Rule layered = deskExportRule(Trigger::logi(0x56), Output::layer("nav"));
    // 9 sets two bits, 1 and 8, and is written as the two words shift and command.
    layered.requiredMods = Mods(9);
    layered.layer = "nav";
    layered.layouts = {inputcore::KeyboardLayout::iso};
    layered.keyboardTypes = {40};
    // The apps are given in reverse alphabetical order so that the expected list shows the
    // sorting.
    layered.scope = {inputcore::Scope::Mode::only, {"com.b.app", "com.a.app"}};
    layered.allowExtraModifiers = true;
    // Differs from the 200 that the other cases expect for a rule whose hold time was never set,
    // so a dropped value would be noticed.
    layered.holdMs = 300;
    // Edge values to know: a modifier number of 32 has none of the known bits and is written as an
    // empty list, keeping the rule. The code 9007199254740993 is 2^53 + 1, beyond what a double
    // holds exactly, and drops the rule. Of the three sequence steps only the one with key 0 is
    // readable, and it stays alone.
    const std::vector<KeysCase> cases = {
        {"a tap that types text",
         {deskExportRule(f13, Output::text("secret"))},
         {},
         "[]",
         {"keys|Key rules that type text"}},
        {"a shareable tap with a shell hold", {held}, {}, "[]", {"keys|Key rules that run a shell command"}},
        {"web address, app, foreign command",
         {deskExportRule(f13, Output::openURL("https://example.com")), deskExportRule(f13, Output::openApp("com.x")),
          deskExportRule(f13, Output::command("debug.erase"))},
         {},
         "[]",
         {"keys|Key rules that open a web address", "keys|Key rules that open an app",
          "keys|Key rules that run a command a shared setup may not run"}},
        {"a null hold is kept without one",
         {deskExportRule(f13, copy)},
         [](JSONValue& r) { put(r, "hold", JSONValue()); },
         R"([{"enabled": true, "trigger": {"type": "key", "code": 105}, "mods": [], "anyExtraMods": false,
              "tap": {"type": "chord", "key": 8, "mods": ["command"]}, "holdMs": 200,
              "scope": {"mode": "everywhere", "apps": []}}])",
         {}},
        {"every optional key, mods 9, apps sorted",
         {layered},
         {},
         R"([{"enabled": true, "trigger": {"type": "logi", "control": 86}, "mods": ["shift", "command"],
              "anyExtraMods": true, "tap": {"type": "layer", "name": "nav"}, "holdMs": 300,
              "scope": {"mode": "only", "apps": ["com.a.app", "com.b.app"]},
              "layer": "nav", "layouts": ["iso"], "keyboardTypes": [40]}])",
         {}},
        {"media 7 is mute, mods 32 none",
         {deskExportRule(Trigger::mouse(3), Output::media(inputcore::MediaKey::mute))},
         [](JSONValue& r) { put(r, "requiredMods", JSONValue(32)); },
         R"([{"enabled": true, "trigger": {"type": "mouse", "button": 3}, "mods": [], "anyExtraMods": false,
              "tap": {"type": "media", "key": "mute"}, "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}}])",
         {}},
        {"media 5 is unreadable",
         {deskExportRule(f13, Output::media(inputcore::MediaKey::mute))},
         [](JSONValue& r) { put(r, "tap.media._0", JSONValue(5)); },
         "[]",
         {"keys|Key rules Norvane could not read"}},
        {"a sequence keeps its readable steps",
         {deskExportRule(f13, Output::sequence({Chord(0, Mods{})}))},
         [](JSONValue& r) { put(r, "tap.sequence._0", tree(R"([{"key": 0}, "x", {"key": 1.5}])")); },
         R"([{"enabled": true, "trigger": {"type": "key", "code": 105}, "mods": [], "anyExtraMods": false,
              "tap": {"type": "sequence", "chords": [{"key": 0, "mods": []}]}, "holdMs": 200,
              "scope": {"mode": "everywhere", "apps": []}}])",
         {}},
        {"above 2^53 - 1 as a trigger code",
         {deskExportRule(f13, copy)},
         [](JSONValue& r) { put(r, "trigger.key._0", JSONValue(9007199254740993LL)); },
         "[]",
         {"keys|Key rules Norvane could not read"}},
        {"a trigger of two members and one of 3.5",
         {deskExportRule(f13, copy), deskExportRule(f13, copy)},
         [](JSONValue& r) { put(r, "trigger.mouse", tree(R"({"_0": 3})")); },
         "[]",
         {"keys|Key rules Norvane could not read"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputcore::InputSettings settings;
        settings.rules = c.rules;
        JSONValue section = recordTree(settings);
        // A reference into the section itself, so the edits below change what treeBytes later
        // writes. A copy would leave the export with the unedited rules.
        auto& rules = *section.object()->find("rules")->array();
        if (c.edit) c.edit(rules[0]);
        // Just the last case has exactly two rules. Its first rule gets a second trigger member
        // through the edit, and its second rule gets the code 3.5 here, which makes two unreadable
        // rules for two different reasons.
        if (rules.size() == 2) put(rules[1], "trigger.key._0", JSONValue(3.5));
        const auto result = exportOf(recipeOf({}, {{"input", treeBytes(section)}}), {{"keys"}});
        EXPECT_EQ(at(exportedPart(result, "keys"), "rules"), tree(c.written));
        auto expected = c.removed;
        // Both rules of that case fall under the same sentence, so the count (2) is put in place
        // of the table's entry.
        if (std::string(c.name).starts_with("a trigger")) expected = {"keys|Key rules Norvane could not read (2)"};
        EXPECT_EQ(removalTexts(result), expected);
        if (result.setup) {
            // The keys part needs both permissions, whichever kinds of rule are left in it.
            EXPECT_EQ(result.setup->requirements.permissions,
                      (std::vector<std::string>{"accessibility", "inputMonitoring"}));
        }
    }
}

TEST(SharedSetupExportDesk, RuleNamesAndKeyMappings) {
    inputcore::InputSettings settings;
    // Five rules, four of them named. The one that types text is dropped before names are counted,
    // so the removal says 3 names (F13, F16 and F18) and four rules remain.
    settings.rules = {deskExportRule(Trigger::key(105), Output::nothing(), "Mute F13"),
                      deskExportRule(Trigger::key(106), Output::nothing(), "Mute F16"),
                      deskExportRule(Trigger::key(64), Output::nothing()),
                      deskExportRule(Trigger::key(79), Output::nothing(), "Mute F18"),
                      deskExportRule(Trigger::key(80), Output::text("typed"), "Typing rule")};
    // The first two mappings are of the permitted kind. The third starts from a permitted key but
    // ends on something other than F18 or F19, so it has to go.
    settings.hidMappings = {{inputcore::HIDMapping::capsLock, inputcore::HIDMapping::f18},
                            {inputcore::HIDMapping::rightOption, inputcore::HIDMapping::f19},
                            {inputcore::HIDMapping::capsLock, inputcore::keyboardUsage(0x29)}};
    JSONValue section = recordTree(settings);
    // A source given as a word cannot be put into the typed mapping, hence the push onto the tree.
    // It is counted together with the readable but unsuitable mapping above, giving (2).
    section.object()->find("hidMappings")->array()->push_back(tree(R"({"src": "capsLock", "dst": 1})"));
    const auto result = exportOf(recipeOf({}, {{"input", treeBytes(section)}}), {{"keys"}});
    const JSONValue part = exportedPart(result, "keys");
    EXPECT_EQ(at(part, "hid"), tree(R"([{"from": "capsLock", "to": "f18"}, {"from": "rightOption", "to": "f19"}])"));
    EXPECT_EQ(at(part, "rules").array()->size(), 4u);
    EXPECT_EQ(removalTexts(result),
              (std::vector<std::string>{
                  "keys|Key rules that type text", "keys|Rule names (3)",
                  "keys|Key mappings other than Caps Lock or a right-hand ⌘ or ⌥ becoming F18 or F19 (2)"}));
    ASSERT_TRUE(result.setup);
    // "Mute F1" is the common beginning of all three names on kept rules, so one search proves
    // that none of them slipped into the encoded setup.
    EXPECT_EQ(result.setup->encoded().find("Mute F1"), std::string::npos);
}

TEST(SharedSetupExportDesk, ClipboardSectionToPart) {
    clipboardcore::ClipboardSettings settings;
    settings.maxItems = 500;
    settings.hotkey = {9, shortcuts::Shortcut::cmd | shortcuts::Shortcut::shift};
    struct ClipCase {
        const char* name;
        std::function<void(JSONValue&)> edit;
        std::string hotkey;
        std::vector<std::string> permissions;
        std::vector<std::string> removed;
        // Defaults to true so that only the refused cases at the end of the table have to spell it
        // out.
        bool passes = true;
    };
    // Default settings already ignore some apps, so this removal is expected in every case that
    // does not empty the list.
    const std::string ignored = "clipboard|The list of apps the clipboard ignores";
    const std::vector<ClipCase> cases = {
        {"as the engine writes it",
         {},
         R"({"key": 9, "modifiers": ["command", "shift"]})",
         {"accessibility"},
         {ignored}},
        {"no automatic paste, nothing ignored",
         [](JSONValue& t) {
             // Without automatic paste the clipboard part no longer asks for accessibility, which
             // is why this case expects no permissions.
             put(t, "autoPaste", JSONValue(false));
             put(t, "ignoredBundles", tree("[]"));
         },
         R"({"key": 9, "modifiers": ["command", "shift"]})",
         {},
         {}},
        {"no autoPaste key, no hotkey",
         [](JSONValue& t) {
             put(t, "autoPaste", std::nullopt);
             // A missing hotkey does not fall back to a default one: the export is refused with a
             // violation at the hotkey's place.
             put(t, "hotkey", std::nullopt);
         },
         R"({"key": 9, "modifiers": []})",
         {"accessibility"},
         {ignored},
         false},
        {"a hotkey mask with another bit",
         [](JSONValue& t) { put(t, "hotkey.modifiers", JSONValue(256 | 1)); },
         R"({"key": 9, "modifiers": []})",
         {"accessibility"},
         {ignored},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue section = recordTree(settings);
        if (c.edit) c.edit(section);
        const auto result = exportOf(recipeOf({}, {{"clipboard", treeBytes(section)}}), {{"clipboard"}});
        // Decides which columns count below: a refused export has no part to read, so for it only
        // the violation and the removals are compared.
        EXPECT_EQ(result.setup.has_value(), c.passes);
        if (c.passes) {
            const JSONValue part = exportedPart(result, "clipboard");
            EXPECT_EQ(at(part, "hotkey"), tree(c.hotkey));
            EXPECT_EQ(at(part, "maxItems"), JSONValue(500));
            // The part must not even have the key; an empty list under it would also fail this
            // check.
            EXPECT_FALSE(part["ignoredApps"]);
            if (result.setup) {
                EXPECT_EQ(result.setup->requirements.permissions, c.permissions);
            }
        } else {
            // A hotkey without modifiers is no safe shortcut: refused, and the line says where.
            ASSERT_FALSE(result.violations.empty());
            EXPECT_EQ(result.violations.front().line.rfind("settings.clipboard.hotkey", 0), 0u);
        }
        // Compared for refused exports as well, since the removals are reported whether or not a
        // setup comes out.
        EXPECT_EQ(removalTexts(result), c.removed);
    }
}

TEST(SharedSetupExportDesk, DisplayPresetToPart) {
    using quendalkit::SharedDisplaySource;
    // The display section stores just the name of a preset. The values belong to a separate map of
    // sources handed to the export, which looks them up under that name.
    const auto section = sectionOf(std::map<std::string, std::string>{{"preset", "Night Owl Preset"}});
    audiocore::AudioSettings audio;
    audio.eq.dynamics.limiterEnabled = true;
    // The curve is what refers to the speaker and keeps it in the gear. The spare speaker has
    // nothing pointing at it and is therefore narrowed away.
    audio.eq.profiles["uid-speaker"] = audiocore::EQProfile::flat();
    const std::vector<DeviceSignature> devices{monitor("display-1", "Strandvik 27Q"),
                                               speaker("uid-speaker", "Desk Speakers"),
                                               speaker("uid-spare", "Spare Speakers")};
    const auto recipe = recipeOf(devices, {{"display", section}, {"audio", sectionOf(audio)}});
    const std::string other =
        "display|Display values other than brightness, contrast, color and sharpness (input, volume, "
        "RGB gains, manufacturer and learned codes)";
    struct DisplayCase {
        const char* name;
        std::map<std::string, SharedDisplaySource> sources;
        std::optional<std::string> written;
        std::vector<std::string> removed;
    };
    // In the first case the source's display name has an owner in front, and it still matches the
    // recipe's monitor once that is cut off. Color preset 6 is left out along with the volume,
    // hence (2), while color preset 4 in the next case is kept and written as "color".
    const std::vector<DisplayCase> cases = {
        {"kept values, the monitor of the recipe's display",
         {{"Night Owl Preset",
           {"Ann’s Strandvik 27Q", {{"brightness", 70}, {"contrast", 50}, {"colorPreset", 6}, {"volume", 30}}}}},
         R"({"monitor": 0, "values": {"brightness": 70, "contrast": 50}})",
         {other + " (2)"}},
        {"color and sharpness",
         {{"Night Owl Preset", {"Strandvik 27Q", {{"colorPreset", 4}, {"sharpness", 10}}}}},
         R"({"monitor": 0, "values": {"color": 4, "sharpness": 10}})",
         {}},
        {"only an input selection", {{"Night Owl Preset", {"Strandvik 27Q", {{"input", 15}}}}}, std::nullopt, {other}},
        {"no source under the preset's name",
         {{"Morning", {"Strandvik 27Q", {{"brightness", 1}}}}},
         std::nullopt,
         {"display|A display preset whose values were not available"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Audio is asked for as well, so there is still a setup to inspect when the display part
        // falls away.
        const auto result = exportOf(recipe, {{"display", "audio"}}, c.sources);
        ASSERT_TRUE(result.setup);
        EXPECT_EQ(removalTexts(result), c.removed);
        if (c.written) {
            EXPECT_EQ(result.setup->settings.at("display"), tree(*c.written));
            // The display reused the recipe display's item: the spare speaker alone is gone.
            EXPECT_EQ(result.setup->gear, (std::vector<quendalkit::SharedGear>{{"display", "Strandvik 27Q"},
                                                                               {"speaker", "Desk Speakers"}}));
            EXPECT_EQ(result.setup->parts, (std::vector<std::string>{"audio", "display"}));
        } else {
            // A display with no value left to share is missing from both the settings and the list
            // of parts, rather than written with empty values.
            EXPECT_FALSE(result.setup->settings.contains("display"));
            EXPECT_EQ(result.setup->parts, std::vector<std::string>{"audio"});
        }
        EXPECT_EQ(result.setup->encoded().find("Night Owl Preset"), std::string::npos);
    }
    // A preset made on a display the recipe does not list adds that display as gear; the
    // recipe's own display, now unreferenced, is narrowed away.
    const auto added =
        exportOf(recipe, {{"display", "audio"}}, {{"Night Owl Preset", {"Other 24", {{"brightness", 5}}}}});
    ASSERT_TRUE(added.setup);
    EXPECT_EQ(added.setup->gear,
              (std::vector<quendalkit::SharedGear>{{"speaker", "Desk Speakers"}, {"display", "Other 24"}}));
    // The index has to count in the narrowed list, where the speaker is 0 and the new display 1.
    // Counted behind the recipe's three devices it would be 3 and point past the end of the gear.
    EXPECT_EQ(at(added.setup->settings.at("display"), "monitor"), JSONValue(1));
}
