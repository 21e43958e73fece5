// Karabiner-Elements files in Fixtures/karabiner/*.json, each with the result it must give in
// <name>.expected: every rule (its summary, then its stored form without the id), every key
// mapping, every warning and the skipped count; or the error.

#include "ScriptSupport.h"

#include "InputCore/KarabinerImport.h"

#include <gtest/gtest.h>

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
