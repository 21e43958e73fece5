// A recipes file the launch cannot read, in the running app. One damaged byte in one recipe's
// stored part: that recipe alone is kept aside (the file as it was, under recipes.json.bad) and
// the others load. A file damaged beyond its recipes: the whole file is kept aside. Either way the
// Recipes page and the Backups page say what could not be read, where it was kept and how to put
// it back, and the Backups page lists the restore points that hold it, until the note is put away.

#include "ShellFixture.h"

#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {

namespace fs = std::filesystem;
namespace q = viewkit::q;

struct SetAsideWholeApp : ShellFixture {
    viewkit::TestHost& show(const AppPage& page) {
        Shared::showWindow(page, true);
        auto& host = mainWindow().host();
        rt.advance(runtime::seconds(1)); // the restore points are read on their queue
        host.settle();
        return host;
    }
    // Two recipes made in an editing visit, which the quit ends with a restore point.
    void makeRecipesAndQuit() {
        launchRun();
        show(AppPage::recipes());
        ASSERT_TRUE(Shared::recipes().create("Desk", "desktopcomputer", {"windows"}));
        ASSERT_TRUE(Shared::recipes().create("Sofa", "sofa", {"clipboard", "windows"}));
        Shared::quit();
    }
    std::string recipesText() const { return support::files::read(dir / "recipes.json").value_or(""); }
    // Replaces the byte at `at` of recipes.json.
    void damage(std::size_t at, char byte) {
        std::string text = recipesText();
        ASSERT_LT(at, text.size());
        text[at] = byte;
        ASSERT_TRUE(support::files::writeAtomic(dir / "recipes.json", text));
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : Shared::recipes().recipes()) out.push_back(r.name);
        std::sort(out.begin(), out.end());
        return out;
    }
};

constexpr std::string_view recipesWayBack =
    "To put your recipes back, open Backups and restore a restore point from before this.";

} // namespace

TEST_F(SetAsideWholeApp, OneDamagedByteInOneRecipeKeepsThatRecipeAsideAndThePagesShowTheWayBack) {
    makeRecipesAndQuit();
    // The first byte of Sofa's stored clipboard part.
    const std::string text = recipesText();
    const auto sofa = text.find("\"name\" : \"Sofa\"");
    ASSERT_NE(sofa, std::string::npos);
    const std::string part = "\"clipboard\" : \"";
    const auto clipboard = text.find(part, sofa);
    ASSERT_NE(clipboard, std::string::npos);
    damage(clipboard + part.size(), '%');
    const std::string damaged = recipesText();

    launchRun();
    EXPECT_EQ(names(), std::vector<std::string>{"Desk"});
    EXPECT_EQ(support::files::read(dir / "recipes.json.bad").value_or(""), damaged) << "kept as it was";
    EXPECT_EQ(recipesText().find("Sofa"), std::string::npos) << "the others are written back without it";

    auto& recipes = show(AppPage::recipes());
    EXPECT_TRUE(recipes.exists("Norvane could not read one recipe in the recipes file."));
    const std::string kept =
        "It was kept aside as “recipes.json.bad” in Norvane’s data folder, and Norvane started without it. ";
    EXPECT_TRUE(recipes.exists(kept + std::string(recipesWayBack)));

    auto& backups = show(AppPage::backups());
    EXPECT_TRUE(backups.exists("Norvane could not read one recipe in the recipes file."));
    EXPECT_TRUE(backups.exists(
        kept +
        "To put your recipes back, press “See changes” on a restore point from before this below and restore its recipes."));
    EXPECT_GE(backups.count(q::button("See changes")), 1u);

    // Put away once, the note stays away on both pages.
    backups.press(q::button("Dismiss the note about one recipe in the recipes file"));
    backups.settle();
    EXPECT_FALSE(backups.exists("Norvane could not read one recipe in the recipes file."));
    EXPECT_FALSE(show(AppPage::recipes()).exists("Norvane could not read one recipe in the recipes file."));
}

// Damaged outside its recipes, the whole file is kept aside and no recipe is left: the Backups
// page still lists the restore points, which hold them, and restoring the newest brings them back.
TEST_F(SetAsideWholeApp, AFileDamagedBeyondItsRecipesIsKeptAsideWholeAndARestorePointBringsItsRecipesBack) {
    makeRecipesAndQuit();
    const std::string text = recipesText();
    const auto applied = text.find("\"appliedSections\"");
    ASSERT_NE(applied, std::string::npos);
    damage(applied, '%');
    const std::string damaged = recipesText();

    launchRun();
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(support::files::read(dir / "recipes.json.bad").value_or(""), damaged);

    auto& recipes = show(AppPage::recipes());
    EXPECT_TRUE(recipes.exists("Norvane could not read the recipes file."));
    EXPECT_TRUE(recipes.exists("No recipes yet"));

    auto& backups = show(AppPage::backups());
    EXPECT_TRUE(backups.exists("Norvane could not read the recipes file."));

    // The way back the note gives: the newest point, every change of it restored.
    auto seeChanges = backups.findAll(q::button("See changes"));
    ASSERT_FALSE(seeChanges.empty()) << backups.dump();
    seeChanges.front().press();
    backups.settle();
    const std::size_t changes = backups.findAll(q::role(viewkit::Role::toggle)).size();
    ASSERT_GE(changes, 1u) << backups.dump();
    backups.press(q::button(backupsapp::RestorePointsView::restoreTitle(changes, changes)));
    backups.settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Sofa"}));
}

// Every settings file the app moves aside says so once, on its own page, with the way back; and
// the restore points from before are held from pruning.
TEST_F(SetAsideWholeApp, EachSettingsFileMovedAsideIsSaidOnItsPageUntilPutAway) {
    makeRecipesAndQuit();
    const struct {
        const char* file;
        AppPage page;
        std::string what;
    } stores[] = {
        {"audio.json", AppPage::audio(), "the audio settings file"},
        {"input.json", AppPage::remap(), "the key and mouse settings file"},
        {"clipboard.json", AppPage::clipboard(), "the clipboard settings file"},
        {"vennick.json", AppPage::vennick(), "the file of your shared setups and takes"},
    };
    for (const auto& s : stores) ASSERT_TRUE(support::files::writeAtomic(dir / s.file, "{ not json"));

    launchRun();
    EXPECT_TRUE(fs::exists(dir / "Restore Points held.json"));
    for (const auto& s : stores) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(support::files::read(dir / (std::string(s.file) + ".bad")).value_or(""), "{ not json");
        auto& page = show(s.page);
        const std::string title = "Norvane could not read " + s.what + ".";
        EXPECT_TRUE(page.exists(title));
        EXPECT_TRUE(page.exists("It was kept aside as “" + std::string(s.file) +
                                ".bad” in Norvane’s data folder, and Norvane started without it. To put these "
                                "settings back, open Backups and restore a restore point from before this."));
        page.press(q::button("Dismiss the note about " + s.what));
        page.settle();
        EXPECT_FALSE(page.exists(title));
    }
}
