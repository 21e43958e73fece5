// The remapping self-test (F13 must come back as F14 past a counting tap) and the import of
// Karabiner-Elements files: de-duplication, the report and its error texts, the size cap.

#include "InputWorld.h"

#include "InputCore/KarabinerImport.h"
#include "Quendal/Input/InputPanel.h"
#include "Support/ByteCount.h"
#include "Support/StoreBounds.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace inputtest;
using input::InputController;
using inputcore::HIDMapping;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Rule;
using inputcore::Trigger;

namespace {

struct SelfTest : ::testing::Test, World {};

// The name comes without folder or extension: "profile" gives karabiner/profile.json under
// INPUTCORE_FIXTURES, a path the build has to define.
std::string karabinerFixture(const std::string& name) {
    return std::string(INPUTCORE_FIXTURES) + "/karabiner/" + name + ".json";
}

} // namespace

// The clock moves only when the test advances it, so the result can be pinned between 0.69 and
// 0.71 seconds after the start: still testing at the first reading, passed at the second. The rule
// saved first sits on F13, the very key the self-test presses, so it has to be out of force during
// the test and back in force after it.
TEST_F(SelfTest, PassesOnTheDeskAndPutsTheRulesBack) {
    auto& c = make();
    c.save(Rule("F13 to A", Trigger::key(105), Mods(), Output::chord({0, Mods()})));
    c.setActive(true);
    settle();
    // Empties the record of delivered events, so that the keys read below come from the self-test
    // alone.
    events->takeDelivered();
    c.selfTest();
    EXPECT_EQ(c.selfTestResult.get(), std::string(InputController::testingText));
    // Called at the same moment as the first, so the clock could not tell a second run apart; the
    // single F14 pair in the record does.
    c.selfTest(); // one test at a time
    rt.advance(runtime::seconds(0.69));
    EXPECT_EQ(c.selfTestResult.get(), std::string(InputController::testingText));
    rt.advance(runtime::seconds(0.02));
    EXPECT_EQ(c.selfTestResult.get(), std::string(InputController::passedText));
    // Key 107 is F14. With the saved rule still in force, the F13 press would have come out as A,
    // key 0, instead.
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 107", "up 107"})); // one test, F14 only
    EXPECT_EQ(events->tapCount(), 1u);                                   // the counting tap is gone

    // The user's own F13 rule holds again.
    keyboard.keyDown(105);
    keyboard.keyUp(105);
    // The F14 pair is not expected again although nothing was cleared in between: keys() takes out
    // what it reads.
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 0", "up 0"}));
}

TEST_F(SelfTest, WithRemappingOffItOnlySaysSo) {
    auto& c = make();
    // Remapping is switched off before the controller becomes active, so no tap comes up. The
    // empty record and the tap count of 0 at the end show that selfTest opens none of its own and
    // presses no key in that state.
    auto s = c.settings.get();
    s.enabled = false;
    c.settings.set(s);
    c.setActive(true);
    c.selfTest();
    settle();
    EXPECT_EQ(c.selfTestResult.get(), std::string(InputController::notRunningText));
    EXPECT_TRUE(events->delivered().empty());
    EXPECT_EQ(events->tapCount(), 0u);
}

TEST_F(SelfTest, ACountingTapThatCannotBeMadeFailsAndKeepsTheRules) {
    auto& c = make();
    c.save(Rule("F13 to A", Trigger::key(105), Mods(), Output::chord({0, Mods()})));
    c.setActive(true);
    settle();
    events->takeDelivered();
    // Armed only after settle, when the tap that applies the rules is already up. Set before
    // setActive, the failure would hit that tap and not the counting one.
    events->failNextTapCreation();
    c.selfTest();
    settle();
    EXPECT_EQ(c.selfTestResult.get(), std::string(InputController::failedText));
    EXPECT_TRUE(keys().empty());
    // The failing path must restore the rules too: F13 still comes out as A.
    keyboard.keyDown(105);
    keyboard.keyUp(105);
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 0", "up 0"}));
}

// The controller is never made active here, so the check cannot lean on a running tap. It must
// open one, report, and leave neither a tap nor a running runner behind.
TEST_F(SelfTest, TheSetupCheckUsesATapOfItsOwn) {
    auto& c = make();
    // Empty until the callback runs, so a callback that never comes fails the comparison with true
    // as well as with false.
    std::optional<bool> result;
    c.verifyForSetup([&](bool ok) { result = ok; });
    settle();
    EXPECT_EQ(result, true);
    EXPECT_EQ(events->tapCount(), 0u);
    EXPECT_FALSE(c.runner().isRunning());

    // As an async function.
    std::optional<bool> awaited;
    // An exception thrown in the coroutine arrives as the unexpected value and is turned into
    // false, so the check for true rules out both a failed check and a throw.
    auto handle = runtime::spawn(runtime::mainQueue(), c.verifyForSetup(),
                                 [&](std::expected<bool, std::exception_ptr> r) { awaited = r.value_or(false); });
    settle();
    EXPECT_EQ(awaited, true);

    grant(false, true);
    result.reset();
    c.verifyForSetup([&](bool ok) { result = ok; });
    // Read before settle, so that a tap opened at once, in spite of the missing grant, would be
    // seen before it could be removed again.
    EXPECT_EQ(events->tapCount(), 0u);
    settle();
    EXPECT_EQ(result, false);
}

// ---- Import

struct ImportTest : ::testing::Test, World {};

TEST_F(ImportTest, ImportingTheSameFileTwiceAddsNothingTheSecondTime) {
    auto& c = make();
    const auto path = karabinerFixture("profile");
    // The same bytes are parsed directly as well, so that the expected counts come from the parser
    // and need not be written out when the fixture changes.
    const auto parsed = inputcore::KarabinerImport::parse(readFile(path), {inputcore::KeyboardLayout::ansi});
    ASSERT_TRUE(parsed.has_value());
    const auto before = c.settings.get();

    c.importKarabiner(path);
    // A copy, because the second import replaces the report and the two are compared below.
    const auto first = *c.importReport.get();
    EXPECT_FALSE(first.error.has_value());
    EXPECT_GT(first.added, 0);
    EXPECT_LE(first.added, static_cast<std::int64_t>(parsed->rules.size()));
    EXPECT_EQ(first.hid, 2); // the file repeats one of its three key replacements, left out as a duplicate
    EXPECT_EQ(first.skipped, parsed->skipped);
    // Equal to the parser's own count, so nothing in the fresh settings clashed with the file.
    // Clashes with existing rules or key replacements would be added on top.
    EXPECT_EQ(first.duplicates, parsed->duplicates);
    EXPECT_EQ(parsed->duplicates, 1);
    EXPECT_EQ(first.warnings, parsed->warnings);
    EXPECT_EQ(c.settings.get().rules.size(), before.rules.size() + static_cast<std::size_t>(first.added));
    // Read straight after the call, without settle: the import has written the file by the time it
    // returns.
    EXPECT_EQ(support::decodeJSON<inputcore::InputSettings>(folder.read("input.json")).value(), c.settings.get());

    const auto afterFirst = c.settings.get();
    c.importKarabiner(path);
    const auto second = *c.importReport.get();
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.hid, 0);
    EXPECT_EQ(second.skipped, parsed->skipped);
    // Everything the first import added is now a duplicate, on top of the repeat inside the file:
    // the added rules, plus 2 key replacements, plus 1.
    EXPECT_EQ(second.duplicates, first.added + first.hid + first.duplicates);
    EXPECT_FALSE(second.error.has_value());
    EXPECT_EQ(c.settings.get(), afterFirst);
}

// Two stages leave duplicates out, and the report sums them: the parser drops repeats within the
// file, and the import drops what the settings already hold.
TEST_F(ImportTest, DuplicatesIgnoreNameHoldAndTheRest) {
    auto& c = make();
    const std::string file = R"({"profiles":[{"name":"P","selected":true,
      "simple_modifications":[{"from":{"key_code":"caps_lock"},"to":[{"key_code":"escape"}]},
                              {"from":{"key_code":"right_command"},"to":[{"key_code":"right_option"}]}],
      "complex_modifications":{"rules":[
        {"description":"One","manipulators":[{"type":"basic","from":{"key_code":"a","modifiers":{"mandatory":["control"]}},"to":[{"key_code":"b"}]}]},
        {"description":"Two","manipulators":[{"type":"basic","from":{"key_code":"s"},"to":[{"key_code":"d"}]}]},
        {"description":"Two again","manipulators":[{"type":"basic","from":{"key_code":"s"},"to":[{"key_code":"d"}]}]}]}}]})";
    folder.write("karabiner.json", file);
    const auto parsed = inputcore::KarabinerImport::parse(file, {inputcore::KeyboardLayout::ansi});
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->rules.size(), 2u); // "Two again" does what "Two" does
    EXPECT_EQ(parsed->duplicates, 1);
    ASSERT_EQ(parsed->rules[0].trigger, Trigger::key(0));
    // An existing rule equal to the file's first one except for its name, hold output, hold
    // time and extra-modifier flag.
    Rule existing = parsed->rules[0];
    // A new id makes sure the match is not made by id.
    existing.id = support::UUID::random();
    existing.name = "Mine";
    existing.hold = Output::chord({8, Mods()});
    existing.holdMs = 350;
    existing.allowExtraModifiers = !existing.allowExtraModifiers;
    c.save(existing);
    // Read after the save above; settings fetched earlier and set here would drop the rule just
    // saved.
    auto s = c.settings.get();
    // The upper part, 7, is the HID keyboard page and the lower part the key: E7 is right ⌘ and E6
    // right ⌥.
    const HIDMapping rightCommandToOption{0x7000000E7, 0x7000000E6};
    s.hidMappings = {{HIDMapping::capsLock, HIDMapping::f18}, rightCommandToOption};
    c.settings.set(s);

    c.importKarabiner(folder.path / "karabiner.json");
    const auto report = *c.importReport.get();
    EXPECT_EQ(report.added, 1); // "One" duplicates "Mine"; "Two again" duplicates "Two"
    // A key replacement is a duplicate only when both its ends match. Caps lock with another
    // target is kept, even though the settings then hold two replacements for the same key.
    EXPECT_EQ(report.hid, 1);   // caps → escape goes next to caps → f18; right ⌘ → right ⌥ is there
    // One from the parser ("Two again") and two from the settings ("One" and the right ⌘
    // replacement).
    EXPECT_EQ(report.duplicates, 3);
    EXPECT_EQ(input::RuleText::importLine(report), "Imported 1 rule, 1 key replacement; 3 duplicates left out.");
    const auto& rules = c.settings.get().rules;
    // Key 1 is S, the trigger of "Two": imported rules go to the end of the list.
    EXPECT_EQ(rules.back().trigger, Trigger::key(1));
    EXPECT_EQ(c.settings.get().hidMappings,
              (std::vector<HIDMapping>{
                  {HIDMapping::capsLock, HIDMapping::f18}, rightCommandToOption, {HIDMapping::capsLock, 0x700000029}}));
}

// A rule that runs a command line is imported switched off: nothing from the file runs before
// the user has seen the warning; switching it on is the user's step.
TEST_F(ImportTest, RulesThatRunShellCommandsComeInSwitchedOff) {
    auto& c = make();
    // Active from the start, so that a rule wrongly switched on would really act when F5 is
    // pressed below.
    c.setActive(true);
    settle();
    // The command sits in a different place in each of the first two rules, once on the tap and
    // once on the hold; the third has none and must stay switched on.
    const std::string file = R"({"profiles":[{"name":"P","selected":true,
      "complex_modifications":{"rules":[
        {"description":"Shell","manipulators":[{"type":"basic","from":{"key_code":"f5"},"to":[{"shell_command":"true"}]}]},
        {"description":"Held","manipulators":[{"type":"basic","from":{"key_code":"f6"},"to":[{"key_code":"a"}],
                                               "to_if_held_down":[{"shell_command":"true"}]}]},
        {"description":"Keys","manipulators":[{"type":"basic","from":{"key_code":"f7"},"to":[{"key_code":"b"}]}]}]}}]})";
    folder.write("karabiner.json", file);
    const auto before = c.settings.get().rules.size();
    c.importKarabiner(folder.path / "karabiner.json");
    const auto report = *c.importReport.get();
    ASSERT_FALSE(report.error.has_value());
    const auto& rules = c.settings.get().rules;
    ASSERT_EQ(rules.size(), before + static_cast<std::size_t>(report.added));
    int shellRules = 0;
    // Starts at the old size, since the rules before it were there already and say nothing about
    // the import.
    for (std::size_t i = before; i < rules.size(); ++i) {
        const bool shell = input::runsShellCommand(rules[i]);
        shellRules += shell ? 1 : 0;
        EXPECT_EQ(rules[i].enabled, !shell) << rules[i].name;
    }
    // Keeps the loop from passing on nothing, as it would if the parser had dropped the rules with
    // commands.
    EXPECT_GE(shellRules, 1);
    // Saved as it is shown, and the warning travels with the report.
    EXPECT_EQ(support::decodeJSON<inputcore::InputSettings>(folder.read("input.json")).value(), c.settings.get());
    EXPECT_TRUE(std::any_of(report.warnings.begin(), report.warnings.end(),
                            [](const std::string& w) { return w.find("shell command") != std::string::npos; }));
    // F5 does nothing while the rule is off: the key goes through as it is.
    events->takeDelivered();
    keyboard.keyDown(96);
    keyboard.keyUp(96);
    // The extra half second gives a delayed action time to show before the keys are read.
    settle(0.5);
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 96", "up 96"}));
    c.stopAll();
}

TEST_F(ImportTest, FailuresReportAndChangeNothing) {
    auto& c = make();
    const auto before = c.settings.get();
    // Raw bytes rather than decoded settings, so that even a rewrite with the same content in
    // another layout would show.
    const auto bytesBefore = folder.read("input.json");
    struct Case {
        std::string what;
        fs::path file;
        const char* text;
    };
    // Well-formed JSON of 10 + importSizeLimit + 2 bytes, so 12 over the limit: its size alone
    // must decide the error text.
    folder.write("big.json", R"({"rules":[)" + std::string(InputController::importSizeLimit, ' ') + "]}");
    const std::vector<Case> cases{
        {"nothing found", karabinerFixture("unknown"), InputController::importNothingFoundText},
        {"not JSON", karabinerFixture("not-json"), InputController::importUnreadableText},
        {"missing file", folder.path / "none.json", InputController::importUnreadableText},
        {"a folder", folder.path, InputController::importUnreadableText},
        {"too large", folder.path / "big.json", InputController::importTooLargeText},
    };
    for (const auto& k : cases) {
        c.importKarabiner(k.file);
        // The whole report is compared, so a failure must also clear what the case before it left:
        // counts of zero, no warnings, only the error.
        EXPECT_EQ(c.importReport.get(), (InputController::ImportReport{0, 0, 0, {}, std::string(k.text)})) << k.what;
        EXPECT_EQ(c.settings.get(), before) << k.what;
        EXPECT_EQ(folder.read("input.json"), bytesBefore) << k.what;
    }
}

TEST_F(ImportTest, ThePanelPicksTheFile) {
    std::vector<std::pair<fs::path, std::string>> asked;
    std::optional<fs::path> answer;
    int shown = 0;
    // The controller is built by hand because the file chooser and the home folder have to be
    // replaced in its services before it is made.
    auto s = services();
    // Reads answer at the time of the call, so setting it later changes what the panel returns;
    // while it is empty, the panel counts as dismissed.
    s.chooseFile = [&](const fs::path& start, const std::string& message) {
        asked.emplace_back(start, message);
        return answer;
    };
    s.showWindow = [&] { ++shown; };
    // The person's home: the panel starts in its ".config/karabiner" when there is one, else in it.
    const fs::path home = folder.path / "home";
    fs::create_directories(home / ".config" / "karabiner");
    s.homeFolder = [home] { return home; };
    controller = InputController::make(s);
    auto& c = *controller;
    c.importReport.set(InputController::ImportReport{1, 0, 0, {}, std::nullopt});
    c.importKarabiner(std::nullopt); // dismissed: the earlier report stays
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(asked[0].first, home / ".config" / "karabiner");
    EXPECT_EQ(asked[0].second, InputController::importPanelMessage);
    EXPECT_EQ(c.importReport.get()->added, 1);
    fs::remove_all(home / ".config");
    c.importKarabiner(std::nullopt);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, home) << "no such folder: the home itself";
    answer = karabinerFixture("single-rule");
    c.importKarabiner(std::nullopt);
    EXPECT_FALSE(c.importReport.get()->error.has_value());
    EXPECT_EQ(c.importReport.get()->added, 1);
    // The report planted above also says 1 added, so this count is what proves that an import ran:
    // two rules at the start and one from the file.
    EXPECT_EQ(c.settings.get().rules.size(), 3u);
}

// Two imports of the largest size: the second stops where the rules made by hand would have no
// room left, says how many it left out and why, and what it kept is written, with room for a
// rule added by hand after it.
TEST_F(ImportTest, AnImportStopsWhereTheRoomForRulesMadeByHandBeginsAndSaysWhy) {
    namespace bounds = support::storebounds;
    auto& c = make();
    // Writes 300 rules with over 4,000 characters of command each, about 1.2 million in all. The
    // running number keeps the rules of one file from being duplicates of each other, and the verb
    // keeps the second file's from matching the first's.
    const auto largest = [&](const std::string& name, const std::string& verb) {
        std::string file = R"({"rules":[{"description":"Big","manipulators":[)";
        for (int i = 0; i < 300; ++i)
            file += std::string(i ? "," : "") + R"({"from":{"key_code":"a"},"to":[{"shell_command":")" + verb + " " +
                    std::to_string(i) + " " + std::string(4000, 'x') + R"("}]})";
        file += "]}]}";
        const auto path = folder.path / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out.
        std::ofstream(path) << file;
        return path;
    };
    c.importKarabiner(largest("first.json", "echo"));
    const auto first = *c.importReport.get();
    ASSERT_GT(first.added, 200);
    ASSERT_GT(first.skipped, 0) << "the file holds more than one import adds";

    const auto second = largest("second.json", "printf");
    const auto parsed = inputcore::KarabinerImport::parse(readFile(second), {inputcore::KeyboardLayout::ansi});
    ASSERT_TRUE(parsed.has_value());
    const auto before = c.settings.get();
    c.importKarabiner(second);
    const auto report = *c.importReport.get();
    // Two limits act in turn: the parser skips what is over its own, then the settings refuse what
    // no longer fits. If the parser gave 250 rules and 10 were added, 240 were refused, and the
    // report must add those to the parser's skipped count.
    const auto refused = static_cast<std::int64_t>(parsed->rules.size()) - report.added;
    ASSERT_GT(refused, 0);
    EXPECT_EQ(report.skipped, parsed->skipped + refused);
    ASSERT_FALSE(report.warnings.empty());
    EXPECT_EQ(report.warnings.front(),
              "Skipped " + support::groupedCount(static_cast<std::uint64_t>(refused)) +
                  " rules: the key and mouse settings an import fills are kept under 1,024 KB, so that every recipe "
                  "and backup can keep them, and these would pass it. Remove rules you no longer use, then import "
                  "again.");
    EXPECT_EQ(c.settings.get().rules.size(), before.rules.size() + static_cast<std::size_t>(report.added));
    // As many as fit: one more would pass the bound.
    auto fits = c.settings.get();
    EXPECT_LE(support::encodeJSON(fits)->size(), bounds::keysPartAfterImports);
    // Rules are taken in file order, so the index equal to the number added is the first one left
    // out: with 10 added, 0 to 9 went in and 10 did not.
    Rule next = parsed->rules[static_cast<std::size_t>(report.added)];
    // Imported rules with a command come in switched off, so the rule must be measured in that
    // form; "false" is also a byte longer than "true".
    next.enabled = false;
    fits.rules.push_back(next);
    EXPECT_GT(support::encodeJSON(fits)->size(), bounds::keysPartAfterImports);
    EXPECT_FALSE(c.saveFailed.get());
    EXPECT_EQ(support::decodeJSON<inputcore::InputSettings>(folder.read("input.json")).value(), c.settings.get());

    // A rule made by hand after it is kept.
    c.save(Rule("By hand", Trigger::key(105), Mods(), Output::chord({0, Mods()})));
    settle();
    EXPECT_FALSE(c.saveFailed.get());
    EXPECT_EQ(support::decodeJSON<inputcore::InputSettings>(folder.read("input.json")).value().rules.size(),
              c.settings.get().rules.size());
    EXPECT_EQ(c.settings.get().rules.back().name, "By hand");
}
