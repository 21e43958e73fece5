// What a backup holds for review: its counts, the devices it has settings for (each once), and
// which unreadable part stops it, with the problem a restore-point check answers.

#include "QuendalKit/Backups/BackupContents.h"

#include "QuendalKit/Recipes/RecipeFile.h"

#include "../AudioParts.h"
#include "../TempFolder.h"
#include "DisplayCore/LearnedStore.h"
#include "DisplayCore/PresetStore.h"
#include "InputCore/InputSettings.h"

#include "BackupWith.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using C = QuendalBackup::Component;
using Problem = QuendalBackup::Problem;

namespace {

using kittest::backupWith;

const displaycore::DisplayIdentity kStudio(7789, 41000, 0, "AB12", "Studio");
const displaycore::DisplayIdentity kPanel(1552, 40, 9001, std::nullopt, "Panel");

// The display files as the display stores write them.
std::string displayPresets(const std::vector<displaycore::DisplayIdentity>& identities) {
    TempFolder dir;
    displaycore::PresetStore store(dir / "presets.json");
    int n = 0;
    for (const auto& id : identities)
        EXPECT_TRUE(store.save(displaycore::Preset::fromKeys(UUID::random(), "P" + std::to_string(++n), Date{5}, id,
                                                             {{"brightness", 40}}, "")));
    return dir.read("presets.json");
}

std::string learned(const displaycore::DisplayIdentity& id) {
    TempFolder dir;
    displaycore::LearnedStore store(dir / "learned.json");
    displaycore::LearnedSetting s;
    s.identity = id;
    s.code = 0xE0;
    s.name = "Input";
    s.observed = {1, 2};
    s.maximum = 3;
    EXPECT_TRUE(store.save(s));
    return dir.read("learned.json");
}

std::string twoRecipes() {
    RecipeFile file;
    file.recipes = {Recipe::make("Desk", "house", {}, {}, false, Date{1}),
                    Recipe::make("Couch", "sofa", {}, {}, false, Date{2})};
    return *support::encodeJSON(file);
}

std::string missingActive() {
    RecipeFile file;
    file.recipes = {Recipe::make("Desk", "house", {}, {}, false, Date{1})};
    file.activeID = UUID::random();
    return *support::encodeJSON(file);
}

} // namespace

TEST(BackupContents, SummaryWordsEachCount) {
    struct Case {
        BackupSummary s;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{{0, 0, 0}, "0 recipes, 0 saved copies and settings for 0 devices"},
                                           {{1, 1, 1}, "1 recipe, 1 saved copy and settings for 1 device"},
                                           {{2, 1, 3}, "2 recipes, 1 saved copy and settings for 3 devices"}})
        EXPECT_EQ(c.s.description(), c.text);
}

TEST(BackupContents, CountsRecipesSavedCopiesAndEachDeviceOnce) {
    auto empty = BackupContents::make(backupWith({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->summary, (BackupSummary{0, 0, 0}));

    auto audio = testing_support::sampleAudio(); // usb-headset is the EQ target and the preferred input
    audio.eq.profiles["usb-headset"] = audiocore::EQProfile{};
    audio.keepAlive["usb-headset"].enabled = true; // listed twice, counted once
    inputcore::InputSettings input;
    inputcore::Rule rule;
    rule.keyboardTypes = {40, 41};
    input.rules = {rule, rule};
    auto contents = BackupContents::make(backupWith({
        {C::recipes, twoRecipes()},
        {C::audio, *support::encodeJSON(audio)},
        {C::input, *support::encodeJSON(input)},
        {C::displayPresets, displayPresets({kStudio, kStudio, kPanel})}, // two presets for one display
        {C::displayLearned, learned(kStudio)},
    }));
    ASSERT_TRUE(contents) << contents.error().message();
    EXPECT_EQ(contents->deviceKeys,
              (std::set<std::string>{"audio:built-in-mic", "audio:hdmi", "audio:usb-headset", "display:1552:40:9001",
                                     "display:7789:41000:AB12", "keyboard:40", "keyboard:41"}));
    EXPECT_EQ(contents->summary, (BackupSummary{2, 3, 7})) << "three display presets count as saved copies";
}

TEST(BackupContents, AnUnreadablePartStopsItWithTheProblemARestorePointCheckGives) {
    struct Case {
        const char* name;
        std::map<C, std::string> parts;
        Problem problem;
    };
    const std::string newerDisplay = R"({"version":4,"presets":[{"future":true}]})";
    const std::vector<Case> cases = {
        {"newer recipes", {{C::recipes, R"({"formatVersion":3})"}}, Problem::newer(3)},
        {"newer display presets", {{C::displayPresets, newerDisplay}}, Problem::newer(4)},
        {"newer learned settings", {{C::displayLearned, R"({"version":2,"settings":[]})"}}, Problem::newer(2)},
        {"a missing active recipe", {{C::recipes, missingActive()}}, Problem::unreadable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = BackupContents::make(backupWith(c.parts));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().asProblem(), c.problem);
    }
    // Any other failure is neither newer nor unreadable: its own text.
    for (auto [c, bytes] : std::vector<std::pair<C, std::string>>{{C::audio, R"({"eq":7})"},
                                                                  {C::windows, "[]"},
                                                                  {C::clipboard, R"({"maxItems":"many"})"},
                                                                  {C::input, R"({"rules":{}})"},
                                                                  {C::saveDraft, "[1]"},
                                                                  {C::displayPresets, R"({"version":1})"},
                                                                  {C::presets, "7"}}) {
        SCOPED_TRACE(QuendalBackup::rawValue(c));
        auto r = BackupContents::make(backupWith({{c, bytes}}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().asProblem().kind, Problem::Kind::other) << r.error().message();
        EXPECT_FALSE(r.error().message().empty());
    }
}
