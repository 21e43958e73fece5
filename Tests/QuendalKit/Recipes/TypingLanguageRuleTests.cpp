/*
 * Exercises the rule that holds off automatic switches once the typing language was changed by
 * hand. observe() takes the current source and whether a recipe is active, and a changed source
 * raises the override; permitsSwitch() reads the override and, for a switch by hand, ends it.
 * selectedByRecipe() records a source in advance, so the next observe() does not take it for a
 * change by hand. The JSON and file tests show that the last source may be missing but the
 * override may not.
 */
#include "QuendalKit/Recipes/TypingLanguageRule.h"

#include "../TempFolder.h"
#include "QuendalKit/JSONStore.h"

#include <gtest/gtest.h>

using quendalkit::SharedTypingLanguage;
using quendalkit::TypingLanguageRule;

namespace {
const std::string A = "com.apple.keylayout.US";
const std::string B = "com.apple.keylayout.French";
const std::string C = "com.apple.keylayout.German";
} // namespace

TEST(TypingLanguageRule, AChangeByHandWhileARecipeIsActiveHoldsOffAutomaticSwitches) {
    TypingLanguageRule rule;
    EXPECT_EQ(rule, (TypingLanguageRule{std::nullopt, false}));

    rule.observe(A, true); // the first source ever seen never sets the override
    EXPECT_EQ(rule.lastSourceID, A);
    EXPECT_FALSE(rule.manualOverride);
    rule.observe(A, true); // the same source again
    EXPECT_FALSE(rule.manualOverride);

    // A different source while a recipe is active is what counts as a change by hand.
    rule.observe(B, true);
    EXPECT_TRUE(rule.manualOverride);
    EXPECT_EQ(rule.lastSourceID, B);

    EXPECT_FALSE(rule.permitsSwitch(true)); // automatic: refused, override stays
    EXPECT_TRUE(rule.manualOverride);
    EXPECT_TRUE(rule.permitsSwitch(false)); // by hand: allowed, override ends
    EXPECT_FALSE(rule.manualOverride);
    // Passes only because the switch by hand just before ended the override; the order of these
    // calls matters.
    EXPECT_TRUE(rule.permitsSwitch(true));
}

TEST(TypingLanguageRule, NoActiveRecipeClearsTheOverride) {
    TypingLanguageRule rule{B, true};
    // The source has not changed here, so it is the lack of an active recipe alone that clears the
    // override.
    rule.observe(B, false);
    EXPECT_FALSE(rule.manualOverride);

    rule = {A, true};
    rule.observe(C, false); // a different source, but no recipe is active
    EXPECT_FALSE(rule.manualOverride);
    EXPECT_EQ(rule.lastSourceID, C);

    rule = {A, true};
    rule.observe(std::nullopt, false); // an unknown source still clears it, and keeps the last one
    EXPECT_FALSE(rule.manualOverride);
    EXPECT_EQ(rule.lastSourceID, A);

    rule = {A, true};
    // With a recipe active, an unknown source is no evidence of a change, so neither field moves.
    rule.observe(std::nullopt, true);
    EXPECT_EQ(rule, (TypingLanguageRule{A, true}));
}

TEST(TypingLanguageRule, ASourceSelectedByARecipeIsNotAChangeByHand) {
    TypingLanguageRule rule{A, false};
    // Without this call, observing C after A with a recipe active would raise the override.
    rule.selectedByRecipe(C);
    EXPECT_EQ(rule.lastSourceID, C);
    rule.observe(C, true);
    EXPECT_FALSE(rule.manualOverride);

    // selectedByRecipe leaves the override as it was.
    rule = {A, true};
    rule.selectedByRecipe(B);
    EXPECT_TRUE(rule.manualOverride);
}

TEST(TypingLanguageRule, JSONFormAndTheSettingsFile) {
    EXPECT_EQ(support::encodeJSON(TypingLanguageRule{}).value(), R"({"manualOverride":false})");
    EXPECT_EQ(support::encodeJSON(TypingLanguageRule{A, true}).value(),
              R"({"lastSourceID":"com.apple.keylayout.US","manualOverride":true})");
    EXPECT_EQ(support::decodeJSON<TypingLanguageRule>(R"({"manualOverride":true})").value(),
              (TypingLanguageRule{std::nullopt, true}));
    EXPECT_FALSE(support::decodeJSON<TypingLanguageRule>(R"({"lastSourceID":"x"})"));

    TempFolder dir;
    quendalkit::JSONStore<TypingLanguageRule> store(dir / "typing-language.json");
    dir.write("typing-language.json", R"({"lastSourceID":"com.apple.keylayout.French"})");
    // The file lacks manualOverride and cannot be decoded, so load gives back the value it was
    // passed.
    EXPECT_EQ(store.load(TypingLanguageRule{}), TypingLanguageRule{});
    EXPECT_TRUE(dir.names().contains("typing-language.json.bad")); // set aside, not overwritten

    // Once the unreadable file has been moved away, the store saves and loads under the usual name
    // again.
    ASSERT_TRUE(store.save(TypingLanguageRule{B, true}));
    EXPECT_EQ(store.load(TypingLanguageRule{}), (TypingLanguageRule{B, true}));
    EXPECT_EQ(TypingLanguageRule::storeName, "typing-language");
}

TEST(SharedTypingLanguage, BothKeysAreRequired) {
    SharedTypingLanguage shared{B, "French"};
    auto bytes = support::encodeJSON(shared).value();
    EXPECT_EQ(bytes, R"({"id":"com.apple.keylayout.French","name":"French"})");
    EXPECT_EQ(support::decodeJSON<SharedTypingLanguage>(bytes).value(), shared);
    EXPECT_FALSE(support::decodeJSON<SharedTypingLanguage>(R"({"id":"com.apple.keylayout.French"})"));
    EXPECT_FALSE(support::decodeJSON<SharedTypingLanguage>(R"({"name":"French"})"));
}
