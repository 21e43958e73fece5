/*
 * Checks the settings value and its JSON form: scopes, rule summaries, seeding of default rules,
 * decoding with its error texts, and exact round trips. Decoding and seeding are separate steps: a
 * stored value is read first, with absent members at their defaults, and applyDefaults() then adds
 * rules according to defaultsVersion. Rule equality includes the id, so comparing whole settings
 * also shows whether ids were kept or made anew.
 */
#include "InputCore/InputSettings.h"

#include <gtest/gtest.h>

#include <limits>

using namespace inputcore;

namespace {

// Hands back the undecided result, so a test must check it before dereferencing; the failing cases
// read its error instead.
support::Decoded<InputSettings> read(std::string_view text) { return support::decodeJSON<InputSettings>(text); }

// Dereferences the encoder's result unchecked, so it is meant for settings that are expected to
// encode.
std::string write(const InputSettings& s) { return *support::encodeJSON(s); }

Rule rule(std::string name, Trigger trigger, Output tap) {
    return Rule(std::move(name), trigger, Mods(), std::move(tap));
}

} // namespace

TEST(Scope, Allows) {
    using M = Scope::Mode;
    const std::string safari = "com.apple.Safari", term = "com.apple.Terminal";
    struct Case {
        Scope scope;
        std::optional<std::string> front;
        bool allowed;
    };
    // A nullopt front means that no application is known to be in front: "only" refuses it and
    // "except" allows it, as it matches no listed identifier. With an empty list, "only" refuses
    // Safari and "except" lets it through.
    const Case cases[] = {
        {{M::everywhere, {}}, std::nullopt, true},
        {{M::only, {}}, safari, false},
        {{M::only, {safari}}, safari, true},
        {{M::only, {safari}}, term, false},
        {{M::only, {safari}}, std::nullopt, false},
        {{M::only, {safari}}, "com.apple.safari", false}, // case-sensitive
        {{M::except, {}}, safari, true},
        {{M::except, {safari}}, safari, false},
        {{M::except, {safari}}, std::nullopt, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scope.allows(c.front), c.allowed) << c.front.value_or("(none)");
}

TEST(Rule, SummaryAndDefaults) {
    Rule r("x", Trigger::key(79), Mods(), Output::chord({53, Mods()}), Output::modifiers(Mods::hyper));
    EXPECT_TRUE(r.enabled);
    EXPECT_FALSE(r.allowExtraModifiers);
    EXPECT_EQ(r.holdMs, 200);
    // With a hold output the summary labels both parts; the tap-only rule below shows its single
    // output without a label, and its required modifiers stand before the trigger.
    EXPECT_EQ(r.summary(), "F18: tap → ⎋, hold → Hyper ⌃⌥⇧⌘");
    Rule back("b", Trigger::mouse(3), Mods::command, Output::command("common.back"));
    EXPECT_EQ(back.summary(), "⌘Back button → command common.back");
    Rule copy = back;
    copy.id = support::UUID::random();
    EXPECT_NE(copy, back); // same contents, another id
}

TEST(InputSettings, EmptyObjectReadsAsDefaultsAndGetsSeeded) {
    auto s = read("{}");
    ASSERT_TRUE(s);
    // Reading alone adds no rules; the seeds appear only after applyDefaults().
    EXPECT_EQ(*s, InputSettings());
    InputSettings seeded = *s;
    seeded.applyDefaults();
    ASSERT_EQ(seeded.rules.size(), 2u);
    EXPECT_EQ(seeded.rules[0].name, "Back button → Back");
    EXPECT_EQ(seeded.rules[0].trigger, Trigger::mouse(3));
    EXPECT_EQ(seeded.rules[0].tap, Output::command("common.back"));
    EXPECT_EQ(seeded.rules[1].name, "Forward button → Forward");
    EXPECT_EQ(seeded.rules[1].tap, Output::command("common.forward"));
    EXPECT_EQ(seeded.defaultsVersion, 3);
    EXPECT_NE(seeded, *s); // so the application writes it back
}

TEST(InputSettings, FreshInstallationIsStoredInTheDocumentedForm) {
    InputSettings s;
    s.applyDefaults();
    auto text = write(s);
    // Looks at the raw tree, since reading the text back as settings would fill in a missing
    // member with its default and hide that it was not written.
    auto tree = *support::parseJSON(text);
    const auto& rules = *tree["rules"]->array();
    ASSERT_EQ(rules.size(), 2u);
    // Every member but hold and layer is written, empty lists included.
    for (const char* key : {"id", "name", "enabled", "trigger", "requiredMods", "allowExtraModifiers", "tap", "holdMs",
                            "scope", "layouts", "keyboardTypes"})
        EXPECT_TRUE(rules[0].object()->contains(key)) << key;
    EXPECT_FALSE(rules[0].object()->contains("hold"));
    EXPECT_FALSE(rules[0].object()->contains("layer"));
    // The exact text is compared: the trigger's kind is the key and its value sits under "_0",
    // here mouse button 4 for Forward.
    EXPECT_EQ(*support::writeJSON(*rules[1]["trigger"]), R"({"mouse":{"_0":4}})");
    EXPECT_EQ(*support::writeJSON(*rules[1]["scope"]), R"({"bundleIDs":[],"mode":"everywhere"})");
    for (const char* key : {"enabled", "rules", "hidMappings", "invertMouseWheel", "defaultsVersion"})
        EXPECT_TRUE(tree.object()->contains(key)) << key;
    auto back = read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(InputSettings, ApplyDefaultsByVersion) {
    struct Case {
        const char* what;
        std::int64_t version;
        std::vector<Rule> rules;
        std::vector<std::string> namesAfter; // "+" prefix: a freshly appended seed
    };
    Rule oldBack = seededBackRule();
    // Disabled so that keeping the old seed can be told from replacing it: a fresh seed comes back
    // enabled.
    oldBack.enabled = false;
    Rule oldForward = seededForwardRule();
    // Takes the trigger of the seeded Back rule but does something else; the next rule does the
    // reverse, with another trigger and the same command. Either one is enough to keep Back from
    // being seeded.
    Rule userMouse3 = rule("Mine", Trigger::mouse(3), Output::chord({33, Mods::command}));
    Rule logiBack = rule("Logi back", Trigger::logi(0x53), Output::command("common.back"));
    // From version 3 on nothing is added, so seeds the user deleted stay deleted. Version 2 keeps
    // an old Back and gains only Forward. Below 2, old seeds are removed before new ones are
    // appended: with {oldBack, userMouse3} at version 1 the old Back goes, "Mine" holds mouse 3 so
    // no new Back comes, and Forward is added, which leaves two rules.
    const Case cases[] = {
        {"version 3, no rules", 3, {}, {}},
        {"version 5", 5, {}, {}},
        {"version 2 keeps a seeded Back", 2, {oldBack}, {oldBack.name, "+Forward button → Forward"}},
        {"version 1 replaces a disabled seed", 1, {oldBack, userMouse3}, {"Mine", "+Forward button → Forward"}},
        {"version 1 replaces both seeds",
         1,
         {oldForward, oldBack},
         {"+Back button → Back", "+Forward button → Forward"}},
        {"version 0 with a user rule on mouse 3", 0, {userMouse3}, {"Mine", "+Forward button → Forward"}},
        {"version 0 with a Logitech back rule", 0, {logiBack}, {"Logi back", "+Forward button → Forward"}},
        {"negative version", -4, {oldForward}, {"+Back button → Back", "+Forward button → Forward"}},
    };
    for (const auto& c : cases) {
        InputSettings s;
        s.defaultsVersion = c.version;
        s.rules = c.rules;
        InputSettings before = s;
        s.applyDefaults();
        // The version is raised to 3 but never lowered: -4 becomes 3, while 5 stays 5.
        EXPECT_EQ(s.defaultsVersion, std::max<std::int64_t>(c.version, 3)) << c.what;
        ASSERT_EQ(s.rules.size(), c.namesAfter.size()) << c.what;
        for (std::size_t i = 0; i < s.rules.size(); ++i) {
            std::string expected = c.namesAfter[i];
            const bool fresh = expected.starts_with("+");
            if (fresh) expected.erase(0, 1);
            EXPECT_EQ(s.rules[i].name, expected) << c.what;
            // A replaced seed has the same name as the old one, so only the id, looked up in the
            // copy taken before seeding, tells a kept rule from a new one.
            const bool existed = std::any_of(before.rules.begin(), before.rules.end(),
                                             [&](const Rule& r) { return r.id == s.rules[i].id; });
            EXPECT_EQ(existed, !fresh) << c.what << ": " << expected;
            if (fresh) {
                EXPECT_TRUE(s.rules[i].enabled) << c.what;
            }
        }
    }
}

TEST(InputSettings, MinimalRuleReadsWithDefaultsAndAFreshIdEachTime) {
    // A null hold or layer reads like an absent one, and the id is left out on purpose.
    const char* text = R"({"rules":[{"trigger":{"key":{"_0":79}},"tap":{"nothing":{}},"hold":null,"layer":null}]})";
    auto a = read(text), b = read(text);
    ASSERT_TRUE(a && b);
    const Rule& r = a->rules.at(0);
    EXPECT_EQ(r.name, "");
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.requiredMods, Mods());
    EXPECT_EQ(r.holdMs, 200);
    EXPECT_EQ(r.scope, Scope());
    EXPECT_FALSE(r.hold);
    EXPECT_FALSE(r.layer);
    // A rule stored without an id gets a new one at each read, so two reads of the same text
    // differ until the settings are written back.
    EXPECT_NE(r.id, b->rules.at(0).id);
    auto written = *support::parseJSON(write(*a));
    const auto& obj = *written["rules"]->array()->at(0).object();
    EXPECT_FALSE(obj.contains("hold"));
    EXPECT_EQ(*support::writeJSON(*obj.find("layouts")), "[]");
    // Written back, the id stays.
    auto again = read(write(*a));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rules.at(0).id, r.id);
}

TEST(InputSettings, OneBadRuleRejectsTheWholeValueAndNamesWhere) {
    // Each text is paired with the full message it must give. Paths count list elements from 0 and
    // go down into a case's "_0" value. The first text has a sound rule before the broken one, so
    // the error names rules[1] and the sound rule is not returned either.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"rules":[{"trigger":{"key":{"_0":1}},"tap":{"nothing":{}}},{"trigger":{"key":{"_0":1}}}]})",
         "rules[1].tap: missing key"},
        {R"({"rules":[{"tap":{"nothing":{}}}]})", "rules[0].trigger: missing key"},
        {R"({"rules":[{"trigger":{"key":{"_0":1}},"tap":{"nothing":{}},"id":"nope"}]})",
         "rules[0].id: not a UUID: \"nope\""},
        {R"({"rules":[{"trigger":{"key":{"_0":1}},"tap":{"nothing":{}},"layouts":["ISO"]}]})",
         "rules[0].layouts[0]: unknown value \"ISO\""},
        {R"({"rules":[{"trigger":{"key":{"_0":1}},"tap":{"nothing":{}},"scope":{"mode":"some","bundleIDs":[]}}]})",
         "rules[0].scope.mode: unknown value \"some\""},
        {R"({"rules":[{"trigger":{"key":{"_0":1}},"tap":{"nothing":{}},"scope":{"mode":"only"}}]})",
         "rules[0].scope.bundleIDs: missing key"},
        {R"({"rules":[{"trigger":{"key":{"_0":1}},"tap":{"media":{"_0":4}}}]})",
         "rules[0].tap.media._0: corrupted data: 4 is not a media key"},
        {R"({"enabled":1})", "enabled: expected a boolean, found a number"},
        {R"({"hidMappings":[{"src":-1,"dst":2}]})", "hidMappings[0].src: number out of range"},
        {R"({"hidMappings":[{"src":1}]})", "hidMappings[0].dst: missing key"},
    };
    for (auto [text, error] : cases) {
        auto s = read(text);
        ASSERT_FALSE(s) << text;
        EXPECT_EQ(s.error().describe(), error);
    }
}

TEST(InputSettings, MappingsAndOtherMembers) {
    // An unknown member is ignored, and a null defaultsVersion reads as 0, just as if it were
    // absent.
    auto s = read(R"({"hidMappings":[{"src":30064771129,"dst":30064771181}],"invertMouseWheel":true,"unknown":1,
                      "defaultsVersion":null,"enabled":false})");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->hidMappings.size(), 1u);
    EXPECT_EQ(s->hidMappings[0], (HIDMapping{HIDMapping::capsLock, HIDMapping::f18}));
    EXPECT_TRUE(s->invertMouseWheel);
    EXPECT_FALSE(s->enabled);
    EXPECT_EQ(s->defaultsVersion, 0);
    // A mapping value holds the HID usage page in its upper 32 bits and the usage in the lower.
    // For Caps Lock that is page 7 and usage 57: 7 × 4294967296 + 57 = 30064771129.
    EXPECT_EQ(HIDMapping::capsLock, 30064771129u);
    EXPECT_EQ(HIDMapping::f19, 30064771182u);
    EXPECT_EQ(HIDMapping::rightCommand, 30064771303u);
    EXPECT_EQ(HIDMapping::rightOption, 30064771302u);
    InputSettings a, b;
    b.defaultsVersion = 1;
    EXPECT_NE(a, b);
}

// Hold times, modifier words and key codes are 64-bit integers: every value, up to the edges
// of the range, is written and read back unchanged (none passes through a double).
TEST(InputSettings, SixtyFourBitFieldsRoundTripExactly) {
    // 2^53 + 1 is the first positive integer a double cannot hold; it would come back as 2^53. The
    // maximum would round up to 2^63, which no longer fits, and 9223372036854775000 would become
    // 9223372036854774784.
    const std::int64_t values[] = {(1LL << 53) + 1, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min(), 9223372036854775000LL};
    for (std::int64_t v : values) {
        InputSettings s;
        Rule r("big", Trigger::key(v), Mods(v), Output::chord({v, Mods()}));
        r.holdMs = v;
        s.rules.push_back(r);
        s.defaultsVersion = v;
        const std::string bytes = write(s);
        auto back = read(bytes);
        ASSERT_TRUE(back) << v << ": " << back.error().describe();
        ASSERT_EQ(back->rules.size(), 1u);
        EXPECT_EQ(back->rules[0].holdMs, v);
        EXPECT_EQ(back->rules[0].trigger.code, v);
        EXPECT_EQ(back->rules[0].requiredMods.rawValue, v);
        EXPECT_EQ(back->defaultsVersion, v);
        // Comparing the bytes also covers what is not checked singly above, such as the chord's
        // key code and the rule's id.
        EXPECT_EQ(write(*back), bytes);
    }
}
