// Backups in the whole app on the demo desk, through the shell's real models and the main
// window: export from the Backups page, later edits, the exported file handed over as a
// document, its review and restore with the models reloaded, nothing left unsaved, and Undo;
// files that cannot be restored, each with its text.
#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Recipes/BackupController.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/RecipeStore.h"
#include "QuendalKit/SaveBarController.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"

#include <fstream>

using namespace shell;
using shelltest::ShellFixture;

namespace {

struct BackupsApp : ShellFixture {
    double preamp() { return Shared::audio().settings().eq.defaultProfile.preampDB; }
    void setPreamp(double db) {
        auto sound = Shared::audio().settings();
        sound.eq.defaultProfile.preampDB = db;
        Shared::audio().setSettings(sound);
    }
    std::size_t pointCount() {
        auto list = recipesapp::BackupController::pointsIn(dir).list();
        return list ? list->size() : 0;
    }
};

}  // namespace

TEST_F(BackupsApp, AnExportedFileHandedOverRestoresRecipesAndEqualizerAndUndoBringsTheEditsBack) {
    configure();
    ASSERT_TRUE(Shared::launch());
    setPreamp(-3);
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Studio", {}));
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    EXPECT_TRUE(page.exists(viewkit::q::text("Saved automatically on this Mac")));

    page.press(viewkit::q::button("Export a backup file"));
    ASSERT_TRUE(page.hasSheet());
    EXPECT_TRUE(page.exists(viewkit::q::text("Export a backup file")));
    page.pressReturn(); // Save
    ASSERT_TRUE(page.hasSavePanel());
    EXPECT_EQ(page.savePanel().nameFieldStringValue.rfind("Norvane backup ", 0), 0u);
    const auto file = dir / "desk.norvane-backup";
    page.answerSavePanel(file.string());
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(page.hasSheet());

    // Later: the recipe deleted and the equalizer changed.
    const auto studio = Shared::recipes().recipes().front().id;
    Shared::recipes().deleteRecipe(studio);
    setPreamp(-9);
    rt.advance(runtime::seconds(3));
    ASSERT_TRUE(Shared::recipes().recipes().empty());

    Shared::openDocuments({file});
    page.settle();
    ASSERT_TRUE(Shared::backups().review.get());
    ASSERT_TRUE(page.hasSheet());
    EXPECT_TRUE(page.exists(viewkit::q::text("Restore this backup?")));
    page.pressReturn(); // Restore
    page.settle();
    EXPECT_FALSE(page.hasSheet());
    ASSERT_EQ(Shared::recipes().recipes().size(), 1u);
    EXPECT_EQ(Shared::recipes().recipes().front().name, "Studio");
    EXPECT_EQ(preamp(), -3) << "the speakers play the restored equalizer";
    EXPECT_TRUE(Shared::saveBar().changedSections().empty()) << "nothing shows unsaved";
    const std::string recipesAfter = *support::files::read(dir / "recipes.json");
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(*support::files::read(dir / "recipes.json"), recipesAfter) << "nothing written into the recipe";
    EXPECT_TRUE(page.exists(viewkit::q::button("Undo")));

    page.press(viewkit::q::button("Undo"));
    page.settle();
    EXPECT_TRUE(Shared::recipes().recipes().empty());
    EXPECT_EQ(preamp(), -9);
    EXPECT_TRUE(page.exists(viewkit::q::text(std::string(recipesapp::BackupController::undoneText))));
    Shared::quit();
}

TEST_F(BackupsApp, FilesThatCannotBeRestoredShowTheirTextAndChangeOnlyThePoints) {
    configure();
    ASSERT_TRUE(Shared::launch());
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    struct Case {
        const char* name;
        std::string bytes;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"damaged", "{\"formatVersion\":1,", "Norvane backup"},
        {"newer", R"({"appVersion":"9","createdAt":1,"files":{},"formatVersion":2,"madeWithKeyID":"x"})",
         "Update Norvane to open this file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".norvane-backup");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const std::size_t before = pointCount();
        Shared::openDocuments({file});
        page.settle();
        EXPECT_FALSE(Shared::backups().review.get());
        ASSERT_TRUE(page.hasAlert());
        EXPECT_EQ(page.alert().messageText, c.title);
        EXPECT_GE(pointCount(), before);
        page.pressReturn();
        EXPECT_FALSE(Shared::backups().problem.get()) << "closing the alert clears the problem";
    }
    // Other files are not backups.
    Shared::openDocuments({dir / "notes.txt", dir / "x.norvane-backupx"});
    page.settle();
    EXPECT_FALSE(page.hasAlert());
    Shared::quit();
}
