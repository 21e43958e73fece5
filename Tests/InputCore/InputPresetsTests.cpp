/*
 * Pins the built-in presets down as exact values, then checks how applying one merges it into
 * existing settings. The expected texts are literal, so a changed label or symbol fails here even
 * when the behaviour stays the same. The merge test builds on its own results: settings that
 * already hold the caps-esc-ctrl preset are the base on which the other Caps Lock presets are
 * tried.
 */
#include "InputCore/InputPresets.h"

#include <gtest/gtest.h>

using namespace inputcore;

namespace {
// Throws rather than returning null, so a misspelt or removed id fails the calling test with that
// id in the message instead of dereferencing a null pointer.
const InputPreset& preset(std::string_view id) {
    const InputPreset* p = InputPresets::find(id);
    if (!p) throw std::runtime_error("no preset " + std::string(id));
    return *p;
}
} // namespace

TEST(InputPresets, CatalogueInOrder) {
    std::vector<std::string> ids;
    for (const auto& p : InputPresets::all()) ids.push_back(p.id);
    // Vector equality compares order as well as contents, so adding, removing or moving a preset
    // means changing this list too.
    EXPECT_EQ(
        ids, (std::vector<std::string>{"numpad-period", "spanish-accents", "comma-space", "caps-esc-ctrl", "caps-hyper",
                                       "caps-nav", "right-cmd-hyper", "mouse-back-forward", "mouse-middle-mission"}));
    EXPECT_EQ(preset("caps-nav").title, "Caps Lock: Esc on tap, arrow layer on hold");
    EXPECT_EQ(preset("numpad-period").title, "Numpad decimal key always types “.”");

    // Each rule, as its summary shows it.
    std::vector<std::string> summaries;
    // The accents have a test of their own below. In "caps-nav: ←: H → ←" the parts are the
    // preset's id, the rule's name and its summary.
    for (const auto& p : InputPresets::all())
        if (p.id != "spanish-accents")
            for (const auto& r : p.rules) summaries.push_back(p.id + ": " + r.name + ": " + r.summary());
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "numpad-period: Keypad decimal → .: Keypad . → type “.”",
                             "numpad-period: Keypad comma → .: Keypad , → type “.”",
                             "comma-space: Comma + space: , → type “, ”",
                             "caps-esc-ctrl: Caps Lock: F18: tap → ⎋, hold → ⌃",
                             "caps-hyper: Caps Lock: F18: tap → ⎋, hold → Hyper ⌃⌥⇧⌘",
                             "caps-nav: Caps Lock: F18: tap → ⎋, hold → layer “nav”",
                             "caps-nav: ←: H → ←",
                             "caps-nav: ↓: J → ↓",
                             "caps-nav: ↑: K → ↑",
                             "caps-nav: →: L → →",
                             "right-cmd-hyper: Right ⌘: F19: tap → Right ⌘, hold → Hyper ⌃⌥⇧⌘",
                             "mouse-back-forward: Back: Back button → ⌘[",
                             "mouse-back-forward: Forward: Forward button → ⌘]",
                             "mouse-middle-mission: Middle click → Mission Control: Middle click → command "
                             "system.missionControl",
                         }));
    for (const auto& r : preset("caps-nav").rules) {
        // Key 79 is F18, the trigger of the rule that turns the layer on while held, so it cannot
        // sit on that layer itself. The arrow rules must name the same layer as its hold output.
        if (r.trigger != Trigger::key(79)) {
            EXPECT_EQ(r.layer, "nav");
        }
    }
    // The rule listens for F18, so the preset has to bring the mapping that turns Caps Lock into
    // F18. Mouse buttons are triggers as they are and need no mapping.
    EXPECT_EQ(preset("caps-hyper").hid, (std::vector<HIDMapping>{{HIDMapping::capsLock, HIDMapping::f18}}));
    EXPECT_EQ(preset("right-cmd-hyper").hid, (std::vector<HIDMapping>{{HIDMapping::rightCommand, HIDMapping::f19}}));
    EXPECT_TRUE(preset("mouse-back-forward").hid.empty());
}

TEST(InputPresets, SpanishAccents) {
    const auto& rules = InputPresets::spanishAccents();
    ASSERT_EQ(rules.size(), 14u);
    std::vector<std::string> names;
    for (const auto& r : rules) {
        names.push_back(r.name);
        EXPECT_EQ(r.layouts, std::vector{KeyboardLayout::ansi});
        EXPECT_EQ(r.tap.kind(), Output::Kind::text);
    }
    EXPECT_EQ(names.front(), "⌃A → á");
    EXPECT_EQ(names[1], "⌃⇧A → Á");
    EXPECT_EQ(names[11], "⌃⇧N → Ñ");
    EXPECT_EQ(names[12], "⌃1 → ¡");
    EXPECT_EQ(names[13], "⌃/ → ¿");
    EXPECT_EQ(rules[1].requiredMods, (Mods{Mods::control, Mods::shift}));
    // Rule equality includes the id, so the catalogue and spanishAccents() must hand out the same
    // rules, not two sets built alike.
    EXPECT_EQ(preset("spanish-accents").rules, rules);
}

TEST(InputPresets, IdsAreStableWithinAProcess) {
    // A rule's id must survive repeated calls: ApplyMergesWithoutDuplicates looks up the preset
    // anew and expects the id that was merged in.
    const auto first = InputPresets::all();
    EXPECT_EQ(InputPresets::all()[3].rules[0].id, first[3].rules[0].id);
}

TEST(InputPresets, ApplyMergesWithoutDuplicates) {
    InputSettings s;
    s.enabled = false;
    s.invertMouseWheel = true;
    s.defaultsVersion = 3;
    auto once = InputPresets::apply(preset("caps-esc-ctrl"), s);
    EXPECT_FALSE(once.enabled); // a preset never switches remapping on
    EXPECT_TRUE(once.invertMouseWheel);
    EXPECT_EQ(once.defaultsVersion, 3);
    ASSERT_EQ(once.rules.size(), 1u);
    EXPECT_EQ(once.rules[0].id, preset("caps-esc-ctrl").rules[0].id);
    EXPECT_EQ(InputPresets::apply(preset("caps-esc-ctrl"), once), once);

    // Caps Lock is taken already: neither the hyper rule nor its mapping is added.
    auto hyper = InputPresets::apply(preset("caps-hyper"), once);
    EXPECT_EQ(hyper, once);
    // The rule that was there first wins: holding still gives Control, not Hyper.
    EXPECT_EQ(hyper.rules[0].hold, Output::modifiers(Mods::control));

    // The arrow rules are on their layer and are added; the layer's Caps Lock rule is not.
    auto nav = InputPresets::apply(preset("caps-nav"), once);
    // One rule from before plus four arrows makes five. The mapping stays single because Caps Lock
    // is already a source.
    ASSERT_EQ(nav.rules.size(), 5u);
    EXPECT_EQ(nav.rules[0], once.rules[0]);
    EXPECT_EQ(nav.rules[1].name, "←");
    EXPECT_EQ(nav.hidMappings.size(), 1u);

    // A rule on the keypad key with other modifiers does not block the preset's rule.
    InputSettings user;
    // Key 65 is the keypad decimal. This rule requires Control and the preset's does not, so both
    // preset rules join it: 1 + 2 = 3.
    user.rules.push_back(Rule("Mine", Trigger::key(65), Mods::control, Output::nothing()));
    auto numpad = InputPresets::apply(preset("numpad-period"), user);
    EXPECT_EQ(numpad.rules.size(), 3u);

    // Mapping duplicates are by source only.
    InputSettings mapped;
    // Caps Lock already goes to another usage than F18. The preset's mapping is dropped and the
    // user's destination kept, yet its rule is still added.
    mapped.hidMappings.push_back({HIDMapping::capsLock, keyboardUsage(0x29)});
    auto withHyper = InputPresets::apply(preset("caps-hyper"), mapped);
    EXPECT_EQ(withHyper.hidMappings, mapped.hidMappings);
    EXPECT_EQ(withHyper.rules.size(), 1u);
}
