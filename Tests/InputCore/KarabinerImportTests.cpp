// Karabiner-Elements files in Fixtures/karabiner/*.json, each with the result it must give in
// <name>.expected: every rule (its summary, then its stored form without the id), every key
// mapping, every warning, the skipped count and any duplicates left out; or the error.

#include "ScriptSupport.h"

#include "InputCore/KarabinerImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace inputcore;

namespace {

std::string usage(std::uint64_t u) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llu:0x%llX", static_cast<unsigned long long>(u >> 32),
                  static_cast<unsigned long long>(u & 0xFFFFFFFFu));
    return buf;
}

std::string describe(const std::expected<KarabinerImportResult, KarabinerImport::ImportError>& r) {
    if (!r) {
        const char* kind = r.error().kind == KarabinerImport::ImportError::Kind::notJSON ? "notJSON" : "nothingFound";
        return std::string("error ") + kind + ": " + r.error().describe() + "\n";
    }
    std::string s;
    for (const Rule& rule : r->rules) {
        auto tree = support::encode(rule);
        tree.object()->erase("id");
        s += "rule “" + rule.name + "”: " + rule.summary() + "\n";
        s += "  " + support::json::encoded(tree, false) + "\n";
    }
    for (const auto& m : r->hidMappings) s += "mapping " + usage(m.src) + " → " + usage(m.dst) + "\n";
    for (const auto& w : r->warnings) s += "warning " + w + "\n";
    s += "skipped " + std::to_string(r->skipped) + "\n";
    if (r->duplicates > 0) s += "duplicates " + std::to_string(r->duplicates) + "\n";
    return s;
}

auto importFile(const std::string& name, const std::vector<KeyboardLayout>& layouts = {KeyboardLayout::ansi}) {
    return KarabinerImport::parse(scripts::readFile(std::string(QUENDAL_FIXTURES) + "/karabiner/" + name + ".json"),
                                  layouts);
}

class KarabinerFiles : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(KarabinerFiles, Import) {
    const std::string name = GetParam();
    scripts::expectFile(std::string(QUENDAL_FIXTURES) + "/karabiner/" + name + ".expected", describe(importFile(name)));
}

INSTANTIATE_TEST_SUITE_P(KarabinerImport, KarabinerFiles,
                         ::testing::Values("classic-caps", "profile", "first-profile", "single-rule", "rule-array",
                                           "empty-rules", "not-json", "scalar", "empty-profiles", "unknown", "scalars",
                                           "broken-profiles", "mixed-rules", "mixed-devices"));

TEST(KarabinerImport, KeyCodeNames) {
    const auto& codes = KarabinerImport::keyCodes();
    EXPECT_EQ(codes.size(), 113u);
    EXPECT_EQ(codes.at("insert"), 114);
    EXPECT_EQ(codes.at("help"), 114);
    EXPECT_EQ(codes.at("keypad_comma"), 95);
    EXPECT_FALSE(codes.contains("A")); // names are exact and lower case
}

TEST(KarabinerImport, TheClassicCapsLockRule) {
    auto r = importFile("classic-caps");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rules.size(), 2u);
    const Rule& caps = r->rules[0];
    EXPECT_EQ(caps.trigger, Trigger::key(79));
    EXPECT_EQ(caps.tap, Output::chord({53, Mods()}));
    EXPECT_EQ(caps.hold, Output::modifiers(Mods::control));
    EXPECT_TRUE(caps.allowExtraModifiers);
    EXPECT_EQ(caps.holdMs, 200);
    // A modifier key with modifiers is a chord, not a set of modifiers.
    EXPECT_EQ(r->rules[1].tap, Output::chord({56, Mods{Mods::command, Mods::control, Mods::option}}));
    EXPECT_EQ(r->rules[1].requiredMods, Mods::shift);
    // The Caps Lock mapping once, however many rules use it.
    EXPECT_EQ(r->hidMappings, (std::vector<HIDMapping>{{HIDMapping::capsLock, HIDMapping::f18}}));
    EXPECT_NE(r->rules[0].id, r->rules[1].id);
}

TEST(KarabinerImport, DeviceConditionsUseTheGivenLayouts) {
    const char* file = R"({"manipulators":[{"from":{"key_code":"a"},"to":[{"key_code":"b"}],
                           "conditions":[{"type":"device_if","identifiers":[{"vendor_id":1}]}]}]})";
    auto none = KarabinerImport::parse(file, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->rules.at(0).layouts.empty());
    EXPECT_EQ(none->warnings, std::vector<std::string>{": limited to  keyboards instead of a specific device"});
    auto two = KarabinerImport::parse(file, {KeyboardLayout::iso, KeyboardLayout::jis});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->rules.at(0).layouts, (std::vector{KeyboardLayout::iso, KeyboardLayout::jis}));
    EXPECT_EQ(two->warnings, std::vector<std::string>{": limited to ISO/JIS keyboards instead of a specific device"});

    const char* device = R"({"profiles":[{"devices":[{"identifiers":{"vendor_id":1452,"product_id":641},
        "simple_modifications":[{"from":{"key_code":"caps_lock"},"to":[{"key_code":"escape"}]}]}]}]})";
    auto unlimited = KarabinerImport::parse(device, {});
    ASSERT_TRUE(unlimited);
    EXPECT_TRUE(unlimited->warnings.empty()); // no layouts: not limited, nothing to warn about
    EXPECT_EQ(unlimited->rules.at(0).name, "Simple: Caps Lock → ⎋ (vendor 1452 product 641)");
}

TEST(KarabinerImport, ButtonNumbersAtTheEdges) {
    auto r = KarabinerImport::parse(
        R"({"manipulators":[
            {"from":{"key_code":"a"},"to":[{"pointing_button":"button-9223372036854775808"}]},
            {"from":{"key_code":"b"},"to":[{"pointing_button":"button9223372036854775807"}]},
            {"from":{"key_code":"c"},"to":[{"pointing_button":"button99999999999999999999"}]},
            {"from":{"pointing_button":"button2"},"to":[{"key_code":"a"}]},
            {"from":{"pointing_button":"button3x"},"to":[{"key_code":"a"}]}]})",
        {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rules.size(), 3u);
    EXPECT_EQ(r->rules[0].tap, Output::nothing());
    EXPECT_EQ(r->rules[1].tap, Output::mouseButton(9223372036854775806));
    EXPECT_EQ(r->rules[2].tap, Output::nothing());
    EXPECT_EQ(r->skipped, 2);
    EXPECT_EQ(r->warnings[0], " (1): an action Norvane cannot do was left out");
}

TEST(KarabinerImport, DeeplyNestedFilesAreNotJSON) {
    std::string deep(100000, '[');
    auto r = KarabinerImport::parse(deep, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, KarabinerImport::ImportError::Kind::notJSON);
}

// A description of megabytes names its rules and their notes as a card can show them: cut to
// the limit with "…", the manipulator's number after it, and nothing of the rest kept.
TEST(KarabinerImport, ALongDescriptionIsCutToWhatACardShows) {
    const std::string description = std::string(3'500'000, 'd');
    const std::string file = R"({"rules":[{"description":")" + description + R"(","manipulators":[
        {"from":{"key_code":"a"},"to":[{"key_code":"b"}],"conditions":[{"type":"device_if"}]},
        {"type":"mouse_motion_to_scroll"}]}]})";
    auto r = KarabinerImport::parse(file, {KeyboardLayout::ansi});
    ASSERT_TRUE(r);
    const std::string cut = std::string(KarabinerImport::ruleNameLimit - 1, 'd') + "…";
    ASSERT_EQ(r->rules.size(), 1u);
    EXPECT_EQ(r->rules[0].name, cut + " (1)");
    ASSERT_EQ(r->warnings.size(), 2u);
    EXPECT_TRUE(r->warnings[0].starts_with(cut + " (1): ")) << r->warnings[0].substr(0, 200);
    EXPECT_TRUE(r->warnings[1].starts_with("Skipped “" + cut + " (2)”: ")) << r->warnings[1].substr(0, 200);
    std::size_t kept = 0;
    for (const auto& w : r->warnings) kept += w.size();
    EXPECT_LT(kept, 1000u);
    // A description within the limit is the name as it stands.
    auto whole =
        KarabinerImport::parse(R"({"rules":[{"description":")" + std::string(KarabinerImport::ruleNameLimit, 'w') +
                                   R"(","manipulators":[{"from":{"key_code":"a"},"to":[{"key_code":"b"}]}]}]})",
                               {});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->rules.at(0).name, std::string(KarabinerImport::ruleNameLimit, 'w'));
}

namespace {

// A rules file of one rule whose manipulators are given as JSON text.
std::string rulesFile(const std::string& description, const std::string& manipulators) {
    return R"({"rules":[{"description":")" + description + R"(","manipulators":[)" + manipulators + "]}]}";
}

std::string repeated(const std::string& element, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + element;
    return s;
}

std::size_t noteBytes(const KarabinerImportResult& r) {
    std::size_t n = 0;
    for (const auto& w : r.warnings) n += w.size();
    return n;
}

} // namespace

// Each list and each text a file hands the import is bounded: a manipulator past a bound is
// skipped, and its note says which bound and why, in a few hundred bytes whatever the file holds.
// The same manipulator within the bound is imported.
TEST(KarabinerImport, EveryListAndCommandIsBoundedAndTheNoteSaysWhy) {
    const std::string app = R"("^com\\.example\\.app$")";
    const std::string key = R"({"key_code":"a"})";
    struct Case {
        const char* what;
        std::string over;   // a manipulator just past the bound
        std::string within; // the same at the bound
        std::string note;   // the skip's reason
    };
    auto shell = [](std::size_t bytes) {
        return R"({"from":{"key_code":"a"},"to":[{"shell_command":"echo )" + std::string(bytes - 5, 'x') + R"("}]})";
    };
    auto apps = [&](std::size_t n) {
        return R"({"from":{"key_code":"a"},"to":[{"key_code":"b"}],"conditions":[{"type":"frontmost_application_if",)"
               R"("bundle_identifiers":[)" +
               repeated(app, n) + "]}]}";
    };
    auto conditions = [](std::size_t n) {
        return R"({"from":{"key_code":"a"},"to":[{"key_code":"b"}],"conditions":[)" +
               repeated(R"({"type":"keyboard_type_if","keyboard_types":["ansi"]})", n) + "]}";
    };
    auto events = [&](std::size_t n) { return R"({"from":{"key_code":"a"},"to":[)" + repeated(key, n) + "]}"; };
    auto longApp = [](std::size_t n) {
        return R"({"from":{"key_code":"a"},"to":[{"key_code":"b"}],"conditions":[{"type":"frontmost_application_if",)"
               R"("bundle_identifiers":["com.)" +
               std::string(n - 4, 'x') + R"("]}]})";
    };
    const Case cases[] = {
        {"a shell command of 3.5 MB", shell(3'500'000), shell(KarabinerImport::shellCommandLimit),
         "its shell command is 3,500,000 bytes long; a rule takes commands of up to 4,096 bytes"},
        {"a command a byte past the bound", shell(KarabinerImport::shellCommandLimit + 1),
         shell(KarabinerImport::shellCommandLimit),
         "its shell command is 4,097 bytes long; a rule takes commands of up to 4,096 bytes"},
        {"100,000 app identifiers", apps(100'000), apps(KarabinerImport::bundleIdentifierLimit),
         "an app condition lists 100,000 apps; a rule takes up to 256"},
        {"an app identifier of a megabyte", longApp(1'000'000), longApp(KarabinerImport::bundleIdentifierBytes),
         "an app identifier is 1,000,000 bytes long; one takes up to 255"},
        {"33 conditions", conditions(KarabinerImport::conditionLimit + 1), conditions(KarabinerImport::conditionLimit),
         "it has 33 conditions; a rule takes up to 32"},
        {"65 events", events(KarabinerImport::eventLimit + 1), events(KarabinerImport::eventLimit),
         "a list of actions holds 65 events; a rule takes up to 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto over = KarabinerImport::parse(rulesFile("Hostile", c.over), {});
        ASSERT_TRUE(over);
        EXPECT_TRUE(over->rules.empty());
        EXPECT_EQ(over->skipped, 1);
        EXPECT_EQ(over->warnings, std::vector<std::string>{"Skipped “Hostile”: " + c.note});
        auto within = KarabinerImport::parse(rulesFile("Fine", c.within), {});
        ASSERT_TRUE(within);
        EXPECT_EQ(within->rules.size(), 1u);
        EXPECT_EQ(within->skipped, 0);
    }
    // The layouts a condition lists are kept once each, however often they are listed.
    auto layouts = KarabinerImport::parse(
        rulesFile("Layouts", R"({"from":{"key_code":"a"},"to":[{"key_code":"b"}],"conditions":[{"type":)"
                             R"("keyboard_type_if","keyboard_types":[)" +
                                 repeated(R"("iso","ansi")", 50'000) + "]}]}"),
        {});
    ASSERT_TRUE(layouts);
    EXPECT_EQ(layouts->rules.at(0).layouts, (std::vector{KeyboardLayout::iso, KeyboardLayout::ansi}));
}

// An outside text a note quotes is cut as a rule's name is, and the note says so: a command
// within the bound, and a condition type of 3.5 MB.
TEST(KarabinerImport, QuotedTextsAreCutAsNamesAreAndTheNoteSaysSo) {
    const std::string command = "echo " + std::string(KarabinerImport::shellCommandLimit - 5, 'x');
    auto r = KarabinerImport::parse(
        rulesFile("Cmd", R"({"from":{"key_code":"a"},"to":[{"shell_command":")" + command +
                             R"("}]},)"
                             R"({"from":{"key_code":"b"},"to":[{"key_code":"c"}],"conditions":[{"type":")" +
                             std::string(3'500'000, 't') + R"("}]})"),
        {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rules.size(), 1u);
    EXPECT_EQ(r->rules[0].tap, Output::shell(command)); // the rule keeps its command whole
    const std::string cutCommand = "echo " + std::string(KarabinerImport::quotedTextLimit - 6, 'x') + "…";
    const std::string cutType = std::string(KarabinerImport::quotedTextLimit - 1, 't') + "…";
    EXPECT_EQ(r->warnings,
              (std::vector<std::string>{
                  "Cmd (1): runs a shell command: " + cutCommand + " (cut: 4,096 characters in all)",
                  "Skipped “Cmd (2)”: condition “" + cutType + "” (cut: 3,500,000 characters in all) is not supported",
              }));
    EXPECT_LT(noteBytes(*r), 1000u);
}

// However many manipulators a file holds, one import reads a bounded number, keeps a bounded
// number of notes, and adds rules of a bounded stored size; what is left out is counted as
// skipped and named in the last note.
TEST(KarabinerImport, AFileOfManyManipulatorsIsReadOnlyAsFarAsTheBounds) {
    const std::size_t extra = 1000;
    // Each manipulator is skipped with a note (an unsupported condition).
    const std::string skipped = R"({"from":{"key_code":"a"},"to":[{"key_code":"b"}],"conditions":[{"type":"x"}]})";
    auto r = KarabinerImport::parse(rulesFile("R", repeated(skipped, KarabinerImport::manipulatorLimit + extra)), {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->skipped, std::int64_t(KarabinerImport::manipulatorLimit + extra));
    ASSERT_EQ(r->warnings.size(), KarabinerImport::noteLimit + 2);
    EXPECT_EQ(r->warnings[KarabinerImport::noteLimit],
              "…and 4,800 more notes like these: skipped, a condition Norvane does not support.");
    EXPECT_EQ(r->warnings.back(), "Left out the last 1,000 manipulators of the file: one import reads up to 5,000.");

    // Rules of the largest command each, as many as the stored bound holds: the rest skipped.
    // A control character, written \u0001 in JSON, is stored as six bytes.
    std::string escapedBig = R"({"from":{"key_code":"a"},"to":[{"shell_command":")";
    for (std::size_t i = 0; i < KarabinerImport::shellCommandLimit; ++i) escapedBig += "\\u0001";
    escapedBig += R"("}]})";
    // Each its own command (its last character), so that none is left out as another's duplicate.
    std::string heavyRules;
    for (int i = 0; i < 100; ++i) {
        std::string rule = escapedBig;
        rule.replace(rule.rfind("\\u0001") - 6, 12, {char('a' + i / 10), char('a' + i % 10)});
        heavyRules += (i ? "," : "") + rule;
    }
    auto heavy = KarabinerImport::parse(rulesFile("H", heavyRules), {});
    ASSERT_TRUE(heavy);
    ASSERT_FALSE(heavy->rules.empty());
    EXPECT_LT(heavy->rules.size(), 100u);
    std::size_t stored = 0;
    for (const auto& rule : heavy->rules) stored += support::encodeJSON(rule)->size();
    EXPECT_LE(stored, KarabinerImport::importedBytesLimit);
    EXPECT_EQ(heavy->skipped, std::int64_t(100 - heavy->rules.size()));
    EXPECT_NE(std::find(heavy->warnings.begin(), heavy->warnings.end(),
                        "Skipped “H (" + std::to_string(heavy->rules.size() + 1) +
                            ")”: the rules one import adds are kept under 1,024 KB, and this one would pass it"),
              heavy->warnings.end());
}

// Whatever kinds of note an import gives, each kind is shown at least once and the ones past the
// bound are counted per kind; what is left out is counted, duplicates as such, and a rule that
// gives back the key it takes says it changes nothing.
TEST(KarabinerImport, EveryKindOfNoteIsShownAndEveryLeftOutOneCounted) {
    auto count = [](const std::vector<std::string>& notes, const std::string& part) {
        return std::count_if(notes.begin(), notes.end(),
                             [&](const std::string& n) { return n.find(part) != std::string::npos; });
    };
    auto countedPast = [](const std::vector<std::string>& notes, const std::string& kind) -> std::int64_t {
        for (const auto& n : notes) {
            const std::string tail = " more notes like these: " + kind + ".";
            const std::string head = "…and ";
            if (n.starts_with(head) && n.ends_with(tail)) {
                std::string digits;
                for (char ch : n.substr(head.size(), n.size() - head.size() - tail.size()))
                    if (ch != ',') digits += ch;
                return std::stoll(digits);
            }
        }
        return 0;
    };

    // Commands of 4,000 bytes, each its own: the first rules fill the notes with their commands,
    // and the ones past what one import adds are skipped, a kind the notes have not shown yet.
    std::string big;
    for (int i = 0; i < 300; ++i)
        big += std::string(i ? "," : "") + R"({"from":{"key_code":"a"},"to":[{"shell_command":"echo )" +
               std::to_string(i) + " " + std::string(4000, 'x') + R"("}]})";
    auto r = KarabinerImport::parse(rulesFile("Cmd", big), {});
    ASSERT_TRUE(r);
    ASSERT_GT(r->skipped, 0);
    ASSERT_GT(r->rules.size(), KarabinerImport::noteLimit);
    EXPECT_LE(r->warnings.size(), KarabinerImport::noteLineLimit);
    const std::string bound = "the rules one import adds are kept under 1,024 KB";
    EXPECT_EQ(count(r->warnings, "Skipped “Cmd (" + std::to_string(r->rules.size() + 1) + ")”: " + bound), 1);
    EXPECT_EQ(count(r->warnings, ": runs a shell command: ") + countedPast(r->warnings, "runs a shell command"),
              std::int64_t(r->rules.size()));
    EXPECT_EQ(1 + countedPast(r->warnings, "skipped, " + bound), r->skipped);

    // A simple modification of values no key has is noted as skipped; Q for Q changes nothing.
    auto simple = KarabinerImport::parse(R"({"profiles":[{"simple_modifications":[
        {"from":{"key_code":-5},"to":[{"key_code":1e308}]},
        {"from":{"key_code":"q"},"to":[{"key_code":"q"}]},
        {"from":{"key_code":"caps_lock"},"to":[{"key_code":"caps_lock"}]}]}]})",
                                         {});
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->skipped, 1);
    EXPECT_EQ(simple->warnings, (std::vector<std::string>{
                                    "Skipped “Simple 1”: unsupported trigger key",
                                    "Simple: Q → Q: changes nothing: it gives back the key it takes",
                                    "Simple: Caps Lock → Caps Lock: changes nothing: it gives back the key it takes",
                                }));

    // 3,000 rules that do the same: one is kept, the others counted and noted as duplicates.
    const std::size_t same = 3000;
    auto dup = KarabinerImport::parse(
        rulesFile("Same", repeated(R"({"from":{"key_code":"a"},"to":[{"key_code":"b"}]})", same)), {});
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->rules.size(), 1u);
    EXPECT_EQ(dup->skipped, 0);
    EXPECT_EQ(dup->duplicates, std::int64_t(same - 1));
    EXPECT_EQ(dup->warnings.front(), "Left out “Same (2)”: it does what “Same (1)” does");
    const std::string duplicateKind = "left out, as each does what an earlier rule of the file does";
    EXPECT_EQ(std::int64_t(KarabinerImport::noteLimit) + countedPast(dup->warnings, duplicateKind),
              std::int64_t(same - 1));
}
