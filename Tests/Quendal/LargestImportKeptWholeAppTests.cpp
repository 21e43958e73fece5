// The largest file each importer accepts, then what a person does next: the largest key-rules
// file imported and saved as a recipe, a rule edited, the section put back, a second recipe
// saved, the largest shared setup taken over it, a relaunch, then a backup of it all exported,
// a recipe deleted, the backup restored and one more relaunch. Every write lands and
// everything the app said it kept is there.
#include "ShellFixture.h"

#include "../QuendalKit/SharedSetup/SetupTrees.h"
#include "InputCore/InputSettings.h"
#include "InputCore/KarabinerImport.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Backups/QuendalBackup.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "Support/Coding.h"
#include "Support/Files.h"
#include "Support/StoreBounds.h"
#include "ViewKit/Query.h"

#include <fstream>

using namespace shell;
using shelltest::ShellFixture;

namespace {

struct LargestImport : ShellFixture {
    // Rules whose command is the longest one a rule takes, each character a control character
    // stored as six bytes: more of them than one import adds.
    std::filesystem::path largestFile() const {
        using inputcore::KarabinerImport::shellCommandLimit;
        std::string escaped;
        for (std::size_t i = 0; i < shellCommandLimit; ++i) escaped += "\\u0001";
        std::string file = R"({"rules":[{"description":"Largest","manipulators":[)";
        const auto& keys = inputcore::KarabinerImport::keyCodes();
        auto key = keys.begin();
        for (int i = 0; i < 60 && key != keys.end(); ++i, ++key)
            file += std::string(i ? "," : "") + R"({"from":{"key_code":")" + key->first +
                    R"("},"to":[{"shell_command":")" + escaped + R"("}]})";
        file += "]}]}";
        const auto path = dir / "largest.json";
        std::ofstream(path) << file;
        return path;
    }
    // The full setup with as many key rules as keep its file within what the app opens: a
    // shared setup at the largest the app takes.
    std::filesystem::path largestSetupFile() const {
        using namespace quendalkit;
        support::JSONValue root = fullSetup();
        const auto encoded = [&](std::size_t count) {
            support::JSONArray rules;
            for (std::size_t i = 0; i < count; ++i) {
                std::string apps;
                for (int a = 0; a < 4; ++a)
                    apps += std::string(a ? "," : "") + "\"com.example.editor-" + std::to_string(i) + "-" +
                            std::to_string(a) + "-with-a-long-identifier\"";
                rules.push_back(tree(R"({"enabled": true, "trigger": {"type": "key", "code": )" +
                                     std::to_string(i % 100) + R"(}, "mods": [], "anyExtraMods": false,)" +
                                     R"( "tap": {"type": "chord", "key": 53, "mods": ["command"]},)" +
                                     R"( "holdMs": 200, "scope": {"mode": "only", "apps": [)" + apps + "]}}"));
            }
            root.object()
                ->find("settings")
                ->object()
                ->find("keys")
                ->object()
                ->set("rules", support::JSONValue(std::move(rules)));
            auto setup = SharedSetup::fromJSON(root);
            if (!setup)
                return std::expected<std::string, SharedSetupFile::Problem>(
                    std::unexpected(SharedSetupFile::Problem::unreadable()));
            return SharedSetupFile::encode(*setup, "A friend");
        };
        // Each rule weighs the same but for its numbers: count up from an estimate, until only the
        // file's size stops one rule more.
        const std::size_t one = encoded(1)->size(), two = encoded(2)->size();
        std::size_t count = (SharedSetupFile::maxFileBytes - one) / (two - one) - 8;
        while (encoded(count + 1)) ++count;
        const auto more = encoded(count + 1);
        EXPECT_NE(more.error().message().find("The most a shared setup can be is 64 KB."), std::string::npos)
            << more.error().message();
        const std::string bytes = encoded(count).value_or("");
        EXPECT_GT(bytes.size() + (two - one), static_cast<std::size_t>(SharedSetupTable::maxBytes));
        EXPECT_LE(bytes.size(), SharedSetupFile::maxFileBytes);
        const auto path = dir / "largest.norvane-setup";
        std::ofstream(path) << bytes;
        return path;
    }
    static std::size_t rulesIn(const quendalkit::Recipe& recipe) {
        auto input = quendalkit::RecipeJSON::decode<inputcore::InputSettings>(recipe.sections.at("input"));
        return input ? input->rules.size() : 0;
    }
    // Nothing the app writes has failed, and nothing says so.
    static void expectEveryWriteLanded(const char* after) {
        SCOPED_TRACE(after);
        EXPECT_FALSE(Shared::recipes().writesFailing());
        EXPECT_FALSE(Shared::recipes().isUnsettled());
        EXPECT_FALSE(Shared::saveBar().saveFailed());
        EXPECT_FALSE(Shared::saveBar().problem());
        EXPECT_FALSE(Shared::input().saveFailed.get());
        EXPECT_FALSE(Shared::recipes().noticeIsFailure()) << Shared::recipes().notice().value_or("");
    }
};

} // namespace

TEST_F(LargestImport, WhatFollowsTheLargestKeyRulesImportIsKeptThroughARelaunch) {
    configure();
    ASSERT_TRUE(Shared::launch());
    rt.advance(runtime::seconds(1));
    auto& input = Shared::input();
    input.importKarabiner(largestFile());
    rt.advance(runtime::seconds(1));
    ASSERT_TRUE(input.importReport.get());
    ASSERT_FALSE(input.importReport.get()->error);
    EXPECT_GT(input.importReport.get()->skipped, 0) << "the file holds more than one import adds";
    const auto imported = input.settings.get();
    ASSERT_GT(imported.rules.size(), 30u);
    EXPECT_GT(support::encodeJSON(imported)->size(), support::storebounds::keyRulesImportBytes * 9 / 10);
    expectEveryWriteLanded("the import");

    // Saved as a recipe.
    auto& recipes = Shared::recipes();
    auto& bar = Shared::saveBar();
    ASSERT_TRUE(bar.saveAsNew("Big", {}));
    rt.advance(runtime::seconds(3));
    ASSERT_TRUE(recipes.active());
    const auto big = recipes.active()->id;
    EXPECT_EQ(rulesIn(*recipes.active()), imported.rules.size());
    expectEveryWriteLanded("saving the recipe");

    // A rule deleted: the edit goes into the recipe, its other version keeps the rules as imported.
    auto edited = imported;
    edited.rules.pop_back();
    input.settings.set(edited);
    rt.advance(runtime::seconds(5));
    expectEveryWriteLanded("the edit");
    EXPECT_EQ(rulesIn(*recipes.recipe(big)), edited.rules.size());
    ASSERT_TRUE(recipes.recipe(big)->previous);

    // The section put back to where the edits began, the recipe with it.
    bar.putBack("input");
    rt.advance(runtime::seconds(3));
    expectEveryWriteLanded("putting the section back");
    EXPECT_EQ(input.settings.get().rules, imported.rules);
    EXPECT_EQ(rulesIn(*recipes.recipe(big)), imported.rules.size());

    // A second recipe holding the rules too.
    ASSERT_TRUE(bar.saveAsNew("Second", {}));
    rt.advance(runtime::seconds(3));
    expectEveryWriteLanded("the second recipe");
    ASSERT_TRUE(recipes.active());
    const auto second = recipes.active()->id;
    ASSERT_NE(second, big);
    EXPECT_EQ(rulesIn(*recipes.recipe(second)), imported.rules.size());

    // The largest shared setup opened as a file and taken over it: a recipe of its own, with the
    // recipes holding the imported rules as they were.
    const std::size_t listed = recipes.recipes().size();
    Shared::openDocuments({largestSetupFile()});
    rt.advance(runtime::seconds(1));
    auto session = Shared::vennick().take.get();
    ASSERT_NE(session, nullptr) << "the file opens";
    session->requestApply();
    rt.advance(runtime::seconds(3));
    ASSERT_EQ(session->stage.get(), vennickapp::TakeSession::Stage::done()) << session->message.get().value_or("");
    expectEveryWriteLanded("the take");
    ASSERT_EQ(recipes.recipes().size(), listed + 1);
    ASSERT_TRUE(recipes.active());
    EXPECT_NE(recipes.activeID(), second);
    EXPECT_NE(recipes.activeID(), big);
    EXPECT_EQ(rulesIn(*recipes.active()), input.settings.get().rules.size());
    EXPECT_EQ(rulesIn(*recipes.recipe(big)), imported.rules.size());
    EXPECT_EQ(rulesIn(*recipes.recipe(second)), imported.rules.size());

    // Everything kept is there at the next launch.
    const auto kept = recipes.recipes();
    const auto keptActive = recipes.activeID();
    const auto keptInput = input.settings.get();
    relaunchRun(3);
    EXPECT_EQ(Shared::recipes().recipes(), kept);
    EXPECT_EQ(Shared::recipes().activeID(), keptActive);
    EXPECT_EQ(Shared::input().settings.get(), keptInput);
    EXPECT_EQ(rulesIn(*Shared::recipes().recipe(big)), imported.rules.size());
    EXPECT_EQ(rulesIn(*Shared::recipes().recipe(second)), imported.rules.size());
    expectEveryWriteLanded("the relaunch");

    // A backup of it all exported from the Backups page; Big deleted; the backup restored.
    Shared::showWindow(seams::AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    const auto backup = dir / "everything.norvane-backup";
    page.press(viewkit::q::button("Export a backup file"));
    ASSERT_TRUE(page.hasSheet());
    page.pressReturn(); // Save
    ASSERT_TRUE(page.hasSavePanel());
    page.answerSavePanel(backup.string());
    ASSERT_TRUE(std::filesystem::exists(backup)) << (page.hasAlert() ? page.alert().messageText : "");
    EXPECT_GT(std::filesystem::file_size(backup), 4 * support::storebounds::keyRulesImportBytes)
        << "the backup holds the imported rules in every copy kept";
    ASSERT_TRUE(Shared::recipes().deleteRecipe(big));
    rt.advance(runtime::seconds(3));
    Shared::openDocuments({backup});
    page.settle();
    ASSERT_TRUE(Shared::backups().review.get()) << (page.hasAlert() ? page.alert().messageText : "");
    ASSERT_TRUE(page.exists(viewkit::q::text("Restore this backup?")));
    page.pressReturn(); // Restore
    page.settle();
    rt.advance(runtime::seconds(3));
    EXPECT_FALSE(Shared::backups().problem.get()) << Shared::backups().problem.get()->text;
    EXPECT_EQ(Shared::recipes().recipes(), kept);
    expectEveryWriteLanded("the restore");

    relaunchRun(3);
    EXPECT_EQ(Shared::recipes().recipes(), kept);
    EXPECT_EQ(Shared::input().settings.get(), keptInput);
    expectEveryWriteLanded("the relaunch after the restore");
    Shared::quit();
}
