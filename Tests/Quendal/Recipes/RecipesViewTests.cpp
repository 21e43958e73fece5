// The recipes page in the shell's main window on headless windows: list and details modes,
// grouping, the delete question, go back with Undo (and an Undo that fails), and the
// new-recipe and rename sheets.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../../QuendalKit/RecipeStoreHarness.h"
#include "../HeadlessWindows.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Recipes/NewRecipeSheet.h"
#include "Quendal/Recipes/RecipesView.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/FeaturesSurface.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "RecipesPage.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"

using namespace shell;
using namespace seams;
using quendalkit::DeviceSignature;
using quendalkit::Feature;
using quendalkit::Recipe;
using shelltest::HeadlessWindow;
using shelltest::HeadlessWindows;
namespace q = viewkit::q;

using recipestest::RecipesPage;
namespace {

// The list row that opens a recipe's details (the window's save mark names the recipe too).
viewkit::Query recipeRow(const std::string& name) {
    return viewkit::Query("recipe row " + name, [name](const viewkit::Node& n) {
        return n.kind == viewkit::Kind::button && n.title().rfind(name, 0) == 0 && n.semantics() &&
               n.semantics()->hint == "Open recipe details";
    });
}

} // namespace

TEST_F(RecipesPage, ModeFollowsTheSelectedRecipeAndADeletedOneShowsTheList) {
    const Recipe home = create("Home");
    auto& host = show();
    EXPECT_TRUE(host.exists(q::menu("New recipe")));
    EXPECT_FALSE(inDetails(host));

    host.press(recipeRow("Home")); // the row's open-details button
    EXPECT_EQ(Shared::nav().selectedRecipe(), home.id);
    EXPECT_TRUE(inDetails(host));
    EXPECT_FALSE(host.exists(q::menu("New recipe")));

    host.findAll(q::button("Recipes")).back().press(); // back (the first is the sidebar's)
    EXPECT_EQ(Shared::nav().selectedRecipe(), std::nullopt);
    EXPECT_FALSE(inDetails(host));

    // A selection that names no stored recipe shows the list, not an empty details page.
    Shared::nav().setSelectedRecipe(home.id);
    host.settle();
    EXPECT_TRUE(inDetails(host));
    store().deleteRecipe(home.id);
    host.settle();
    EXPECT_FALSE(inDetails(host));
    EXPECT_TRUE(host.exists("No recipes yet"));

    // Leaving the page forgets the selection.
    const Recipe desk = create("Desk");
    Shared::nav().setSelectedRecipe(desk.id);
    Shared::nav().setPage(AppPage::features());
    EXPECT_EQ(Shared::nav().selectedRecipe(), std::nullopt);
}

TEST_F(RecipesPage, GroupsTheActiveRecipeAndTheOthersUnderACountedTitle) {
    auto& host = show();
    // No recipes: only the empty state, and the header still offers the menu.
    EXPECT_TRUE(host.exists("No recipes yet"));
    EXPECT_TRUE(host.exists(q::button("Save this setup as a recipe")));
    EXPECT_TRUE(host.exists(q::menu("New recipe")));
    EXPECT_FALSE(host.exists(q::disclosure("0 other recipes")));

    // One recipe, active: its row with the chip and Reapply, no other-recipes group.
    create("Home");
    host.settle();
    EXPECT_FALSE(host.exists("No recipes yet"));
    EXPECT_TRUE(host.exists("Active"));
    EXPECT_TRUE(host.exists(q::button("Reapply")));
    EXPECT_FALSE(host.exists(q::containing("other recipe")));

    // Two more: the newest is active, the others under "2 other recipes", by name.
    create("Travel");
    const Recipe desk = create("Desk");
    host.settle();
    EXPECT_EQ(store().activeID(), desk.id);
    EXPECT_TRUE(host.exists("2 other recipes"));
    host.find(q::disclosure("2 other recipes")).expand();
    EXPECT_EQ(host.count(q::button("Apply")), 2u);
    const auto text = host.text();
    EXPECT_LT(text.find("Home"), text.find("Travel"));

    // Apply from the group: that recipe becomes active, the group closes.
    host.find(q::button("Apply")).press();
    EXPECT_EQ(store().active()->name, "Home");
    EXPECT_FALSE(host.find(q::disclosure("2 other recipes")).isExpanded());

    // None active: no active row, every recipe in the group.
    store().deleteRecipe(store().active()->id);
    host.settle();
    if (!store().activeID()) {
        EXPECT_FALSE(host.exists("Active"));
        EXPECT_TRUE(host.exists("2 other recipes"));
    }
}

// The gear scan lives on the welcome page: the menu offers it and it opens that page.
TEST_F(RecipesPage, NewRecipeMenuOffersTheGearScanWhichOpensTheWelcomePage) {
    ASSERT_EQ(AppPage::named("welcome"), AppPage::welcome());
    auto& host = show();
    EXPECT_EQ(host.find(q::menu("New recipe")).options(),
              (std::vector<std::string>{"Save this setup as a recipe", "Scan my gear"}));
    host.find(q::menu("New recipe")).choose("Scan my gear");
    EXPECT_EQ(shell::Shared::nav().page(), AppPage::welcome());
    host.settle();
    EXPECT_TRUE(host.exists("Set Norvane up for your gear"));
}

TEST_F(RecipesPage, DeleteAsksReturnCancelsAndOnlyDeleteRecipeDeletes) {
    const Recipe home = create("Home");
    auto& host = show();
    host.press(recipeRow("Home"));
    host.press(q::button("Delete"));
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Delete “Home”?");
    EXPECT_EQ(host.alert().informativeText, "Your current settings are not changed.");
    EXPECT_EQ(host.alertButtons(), (std::vector<std::string>{"Cancel", "Delete recipe"}));
    host.pressReturn();
    EXPECT_TRUE(store().recipe(home.id).has_value());
    EXPECT_TRUE(inDetails(host));

    host.press(q::button("Delete"));
    host.answerAlert("Delete recipe");
    EXPECT_FALSE(store().recipe(home.id).has_value());
    EXPECT_FALSE(inDetails(host));
    EXPECT_EQ(Shared::nav().selectedRecipe(), std::nullopt);
}

TEST_F(RecipesPage, GoBackOffersUndoOnlyWhileTheStoredRecipeIsUnchanged) {
    Shared::features().setEnabled(Feature::clipboard, false);
    const Recipe home = create("Home");
    Shared::features().setEnabled(Feature::clipboard, true);
    ASSERT_TRUE(store().save(home.id));
    ASSERT_TRUE(store().recipe(home.id)->previous.has_value());

    auto& host = show();
    host.press(recipeRow("Home"));
    EXPECT_FALSE(host.exists("No earlier version saved"));
    const std::string backTitle = host.find(q::containing("Go back") && q::role(viewkit::Role::button)).title();
    host.find(q::containing("Go back") && q::role(viewkit::Role::button)).press();
    EXPECT_TRUE(host.exists("Restored the earlier version of “Home”."));
    EXPECT_FALSE(Shared::features().isEnabled(Feature::clipboard));
    ASSERT_TRUE(host.exists(q::button("Undo")));
    EXPECT_FALSE(host.exists(q::button(backTitle))); // now a go-forward title

    // Undo swaps back and clears the notice.
    host.press(q::button("Undo"));
    EXPECT_FALSE(host.exists(q::label("Dismiss recipe message")));
    EXPECT_TRUE(Shared::features().isEnabled(Feature::clipboard));
    EXPECT_TRUE(host.exists(q::button(backTitle)));

    // After another go-back, any change of the stored recipe takes the Undo away; the notice stays.
    host.press(q::button(backTitle));
    ASSERT_TRUE(host.exists(q::button("Undo")));
    store().setAutoApply(home.id, true);
    host.settle();
    EXPECT_FALSE(host.exists(q::button("Undo")));
    EXPECT_TRUE(host.exists("Restored the earlier version of “Home”."));
    host.press(q::label("Dismiss recipe message"));
    EXPECT_FALSE(host.exists("Restored the earlier version of “Home”."));
}

TEST_F(RecipesPage, AnUndoThatCannotBeWrittenSaysSo) {
    Shared::features().setEnabled(Feature::clipboard, false);
    const Recipe home = create("Home");
    Shared::features().setEnabled(Feature::clipboard, true);
    ASSERT_TRUE(store().save(home.id));
    auto& host = show();
    host.press(recipeRow("Home"));
    host.find(q::containing("Go back") && q::role(viewkit::Role::button)).press();
    ASSERT_TRUE(host.exists(q::button("Undo")));

    // The live settings may not be replaced now (the save bar could not save what is pending).
    store().beforeReplacingSettings = [] { return false; };

    host.press(q::button("Undo"));
    EXPECT_TRUE(host.exists("Could not fully restore Home. Could not save the current recipe.")) << host.text();
    EXPECT_FALSE(host.exists(q::button("Undo")));
}

TEST_F(RecipesPage, DetailsShowGearAndTheAutomaticSwitch) {
    const Recipe home = create("Home");
    auto& host = show();
    host.press(recipeRow("Home"));
    EXPECT_TRUE(host.exists("Not tied to any gear"));
    auto toggle = host.find(q::toggle("Switch automatically"));
    EXPECT_FALSE(toggle.isEnabled());
    EXPECT_EQ(toggle.help(), "Tie the recipe to gear first");

    store().setDevices(home.id, {DeviceSignature::make(DeviceSignature::Kind::audioOutput, "usb-1", "Desk Speakers"),
                                 DeviceSignature::make(DeviceSignature::Kind::display, "d-2", "Studio Display")});
    host.settle();
    EXPECT_FALSE(host.exists("Not tied to any gear"));
    EXPECT_EQ(host.count(q::image("circle.dashed")), 2u); // nothing connected: both chips off
    toggle = host.find(q::toggle("Switch automatically"));
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_EQ(toggle.help(), "Apply when all of this gear is connected");
    toggle.setOn(true);
    EXPECT_TRUE(store().recipe(home.id)->autoApply);
}

// ---- sheets

TEST_F(RecipesPage, NewRecipeWithoutGearTrimsTheNameAndDoesNotSwitchByItself) {
    auto& host = show();
    Shared::newRecipe();
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.exists("New recipe"));
    EXPECT_TRUE(host.exists(q::containing("Nothing external is connected")));
    EXPECT_FALSE(host.find(q::toggle("Switch to it automatically when all of this gear is connected")).isEnabled());
    EXPECT_TRUE(host.find(q::toggle("Installed features")).isOn());
    EXPECT_FALSE(host.find(q::button("Save recipe")).isEnabled());

    host.find(q::textField("Name, e.g. Home desk or On the road")).type("   \t ");
    EXPECT_FALSE(host.find(q::button("Save recipe")).isEnabled());
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("  Home desk\t");
    host.press(q::label("airplane"));
    host.pressReturn(); // the default action
    EXPECT_FALSE(host.hasSheet());
    ASSERT_EQ(store().recipes().size(), 1u);
    const Recipe made = store().recipes().front();
    EXPECT_EQ(made.name, "Home desk");
    EXPECT_EQ(made.symbol, "airplane");
    EXPECT_TRUE(made.devices.empty());
    EXPECT_FALSE(made.autoApply);
    EXPECT_EQ(store().activeID(), made.id);
}

// No-break and other Unicode spaces are spaces to the new-recipe and rename sheets: a name of them
// alone is refused, and they come off the ends of the name kept.
TEST_F(RecipesPage, TheSheetsTakeUnicodeSpacesAsSpaces) {
    auto& host = show();
    Shared::newRecipe();
    host.settle();
    const auto field = q::textField("Name, e.g. Home desk or On the road");
    host.find(field).type("\u00A0\u2003\u00A0");
    EXPECT_FALSE(host.find(q::button("Save recipe")).isEnabled());
    host.find(field).type("\u00A0Home\u3000");
    host.pressReturn();
    ASSERT_EQ(store().recipes().size(), 1u);
    EXPECT_EQ(store().recipes().front().name, "Home");

    host.press(recipeRow("Home"));
    host.press(q::button("Edit"));
    host.find(q::textField("Name")).type("\u00A0");
    EXPECT_FALSE(host.find(q::button("Save")).isEnabled());
    host.find(q::textField("Name")).type("Office\u00A0");
    host.press(q::button("Save"));
    EXPECT_EQ(store().recipes().front().name, "Office");
}

TEST_F(RecipesPage, RenameStartsFromTheRecipeAndRefusesAnEmptyName) {
    const Recipe home = create("Home");
    auto& host = show();
    host.press(recipeRow("Home"));
    host.press(q::button("Edit"));
    ASSERT_TRUE(host.hasSheet());
    EXPECT_EQ(host.find(q::textField("Name")).text(), "Home");
    host.find(q::textField("Name")).type("  ");
    EXPECT_FALSE(host.find(q::button("Save")).isEnabled());
    host.find(q::textField("Name")).type(" Office ");
    host.press(q::label("briefcase"));
    host.press(q::button("Save"));
    EXPECT_FALSE(host.hasSheet());
    EXPECT_EQ(store().recipe(home.id)->name, "Office");
    EXPECT_EQ(store().recipe(home.id)->symbol, "briefcase");
}

namespace {

// The sheet on its own, shown as a sheet over an empty window, with the gear and flush given.
struct SheetDesk {
    runtime::TestRuntime rt{1000.0};
    std::filesystem::path dir;
    std::unique_ptr<quendalkit::RecipeStore> store;
    std::shared_ptr<bool> shown = std::make_shared<bool>(true);
    bool flushResult = true;
    int flushes = 0;

    SheetDesk() {
        char tmpl[] = "/tmp/quendal-newrecipe-XXXXXX";
        dir = ::mkdtemp(tmpl);
        store = std::make_unique<quendalkit::RecipeStore>(dir / "recipes.json");
        auto features = std::make_shared<quendalkit::FeatureStore>(
            std::make_shared<platform::defaults::MemoryDefaults>(), platform::system::SimulatedSystem::demo());
        store->registerSurface(std::make_shared<quendalkit::FeaturesSurface>(features));
    }
    ~SheetDesk() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    viewkit::Element root(std::vector<DeviceSignature> connected) {
        auto sheet = viewkit::make<recipesapp::NewRecipeSheet>(
            std::move(connected),
            [this] {
                ++flushes;
                return flushResult;
            },
            std::nullopt);
        auto flag = shown;
        viewkit::Binding<bool> presented([flag] { return *flag; }, [flag](bool v) { *flag = v; });
        return viewkit::Text("Window").sheet(presented, [sheet] { return sheet; });
    }
};

} // namespace

TEST(NewRecipeSheetTest, GearStartsOnTurningItAllOffStopsTheSwitchAndAFailedFlushKeepsTheSheet) {
    SheetDesk desk;
    const auto speakers = DeviceSignature::make(DeviceSignature::Kind::audioOutput, "usb-1", "Desk Speakers");
    const auto mouse = DeviceSignature::make(DeviceSignature::Kind::logitech, "mx", "MX Master");
    viewkit::TestHost host(desk.rt, desk.root({speakers, mouse}));
    host.environmentObject(*desk.store);
    ASSERT_TRUE(host.hasSheet());
    EXPECT_FALSE(host.exists(q::containing("Nothing external is connected")));
    EXPECT_TRUE(host.find(q::toggle("Desk Speakers")).isOn());
    EXPECT_TRUE(host.find(q::toggle("MX Master")).isOn());
    EXPECT_TRUE(host.exists(q::image("computermouse")));
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("Desk");

    // The save bar cannot save its pending edits: nothing is made, the sheet stays.
    desk.flushResult = false;
    host.press(q::button("Save recipe"));
    EXPECT_EQ(desk.flushes, 1);
    EXPECT_TRUE(desk.store->recipes().empty());
    EXPECT_TRUE(host.hasSheet());

    // No gear chosen: the automatic switch is off whatever the toggle shows.
    host.find(q::toggle("Desk Speakers")).setOn(false);
    host.find(q::toggle("MX Master")).setOn(false);
    EXPECT_FALSE(host.find(q::toggle("Switch to it automatically when all of this gear is connected")).isEnabled());
    // No part chosen: nothing to save.
    host.find(q::toggle("Installed features")).setOn(false);
    EXPECT_FALSE(host.find(q::button("Save recipe")).isEnabled());
    host.find(q::toggle("Installed features")).setOn(true);

    desk.flushResult = true;
    host.find(q::toggle("MX Master")).setOn(true);
    host.press(q::button("Save recipe"));
    EXPECT_FALSE(host.hasSheet());
    ASSERT_EQ(desk.store->recipes().size(), 1u);
    EXPECT_EQ(desk.store->recipes().front().devices, (std::vector<DeviceSignature>{mouse}));
    EXPECT_TRUE(desk.store->recipes().front().autoApply);
}

// The page reads the gear it was handed, afresh on each refresh.
TEST_F(RecipesPage, GearTextsFollowPluggingWithinOneRefreshAndUpdateGearTiesToWhatIsConnected) {
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"MX Master 3S"});
    const recipesapp::GearReader gear = [names] {
        quendalkit::GearSources s;
        s.logitechNames = *names;
        return quendalkit::Gear::from(s);
    };
    const auto mouse = gear();
    ASSERT_EQ(mouse.size(), 1u);
    const Recipe home = *store().create("Home", "house", {"features"}, mouse, true);
    viewkit::TestHost host(rt, viewkit::make<recipesapp::RecipesView>().environment(recipesapp::gearKey, gear),
                           viewkit::Size{900, 700});
    host.environmentObject(store())
        .environmentObject(Shared::nav())
        .environmentObject(Shared::saveBar())
        .environmentObject(Shared::venue())
        .environmentObject(Shared::typingLanguage())
        .environmentObject(Shared::presets())
        .environmentObject(Shared::features());
    host.settle();
    EXPECT_TRUE(host.exists("All gear connected"));

    names->clear(); // unplugged
    host.advance(3.0);
    EXPECT_TRUE(host.exists("Not connected"));

    *names = {"MX Master 3S", "MX Keys"};
    host.advance(3.0);
    host.press(recipeRow("Home"));
    EXPECT_TRUE(host.exists("Newly connected · MX Keys"));
    EXPECT_EQ(host.count(q::image("computermouse")), 1u); // the recipe's mouse is on again
    host.press(q::button("Update gear"));
    EXPECT_EQ(store().recipe(home.id)->devices, gear());
    EXPECT_FALSE(host.exists(q::containing("Newly connected")));
}

// ---- recipes.json that cannot be written

TEST_F(RecipesPage, ANewRecipeRenameOrDeleteThatCannotBeWrittenStaysWhereItWasPressedAndSaysSo) {
    const Recipe home = create("Home");
    auto& host = show();
    const std::string said(quendalkit::RecipeStore::kCouldNotSave);

    // A new recipe: the sheet stays open with the store's words, and the list is as it was.
    Shared::newRecipe();
    host.settle();
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("Sofa");
    {
        testing_support::FaultAt full("rename");
        host.press(q::button("Save recipe"));
    }
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.exists(q::text(said)));
    EXPECT_EQ(store().recipes().size(), 1u);
    EXPECT_EQ(store().activeID(), home.id);
    host.press(q::button("Save recipe"));
    EXPECT_FALSE(host.hasSheet()) << "with room it is made";
    ASSERT_EQ(store().recipes().size(), 2u);
    const Recipe sofa = store().recipes().back();
    EXPECT_EQ(sofa.name, "Sofa");
    store().setNotice(std::nullopt);

    // Renaming: the sheet stays open and the name is the old one.
    host.press(recipeRow("Sofa"));
    host.press(q::button("Edit"));
    host.find(q::textField("Name")).type("Couch");
    {
        testing_support::FaultAt full("rename");
        host.press(q::button("Save"));
    }
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.exists(q::text(said)));
    EXPECT_EQ(store().recipe(sofa.id)->name, "Sofa");
    host.press(q::button("Cancel"));
    store().setNotice(std::nullopt);

    // Deleting: the recipe stays, open, with the store's words above it.
    host.press(q::button("Delete"));
    {
        testing_support::FaultAt full("rename");
        host.answerAlert("Delete recipe");
    }
    EXPECT_TRUE(store().recipe(sofa.id));
    EXPECT_EQ(Shared::nav().selectedRecipe(), sofa.id);
    EXPECT_TRUE(inDetails(host));
    EXPECT_TRUE(host.exists(q::text(said)));
    EXPECT_TRUE(host.exists(q::image("exclamationmark.triangle.fill"))) << "drawn as a failure";
}

// A refusal is said where it was pressed and does not outlive a later success: a new recipe
// refused in its sheet is said there alone, not above every recipe's page once the sheet is gone;
// a refused switch's "Could not save the current recipe." goes once a new recipe lands.
TEST_F(RecipesPage, ARefusalIsSaidWhereItWasPressedAndGoesWithALaterSuccess) {
    const Recipe home = create("Home");
    auto& host = show();
    const std::string said(quendalkit::RecipeStore::kCouldNotSave);
    Shared::newRecipe();
    host.settle();
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("Sofa");
    {
        testing_support::FaultAt full("rename");
        host.press(q::button("Save recipe"));
    }
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.exists(q::text(said))) << "said in the sheet";
    host.press(q::button("Cancel"));
    EXPECT_FALSE(host.hasSheet());
    EXPECT_FALSE(host.exists(q::text(said))) << "not above the list";
    host.press(recipeRow("Home"));
    EXPECT_TRUE(inDetails(host));
    EXPECT_FALSE(host.exists(q::text(said))) << "nor on a recipe's page";
    Shared::nav().setSelectedRecipe(std::nullopt);
    host.settle();

    const std::string refused(quendalkit::RecipeStore::kRefusedToReplace);
    {
        testing_support::FaultAt full("rename");
        EXPECT_EQ(store().apply(home.id), quendalkit::RecipeStore::Failures{refused});
    }
    host.settle();
    EXPECT_TRUE(host.exists(q::text(refused)));
    Shared::newRecipe();
    host.settle();
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("Sofa");
    host.press(q::button("Save recipe"));
    ASSERT_FALSE(host.hasSheet());
    EXPECT_EQ(store().active()->name, "Sofa");
    EXPECT_FALSE(host.exists(q::text(refused))) << "the new recipe landed";
}

TEST_F(RecipesPage, AnEarlierVersionEqualToTheRecipeIsNotOfferedAsAWayBack) {
    Recipe home = create("Home");
    auto same = home;
    same.previous = quendalkit::RecipeVersion{home.sections, home.updatedAt, home.updatedAt, false};
    ASSERT_TRUE(store().revertRecipe(same, home.sections));
    auto& host = show();
    host.press(recipeRow("Home"));
    EXPECT_TRUE(host.exists("The earlier version holds the same settings as this one"));
    EXPECT_FALSE(host.exists(q::containing("Go back") && q::role(viewkit::Role::button)));
}

// A switch refused because the disk is full says so under the refusal, in words: the recipes file
// is not blamed, and no path stands in for the cause.
TEST_F(RecipesPage, ASwitchRefusedOnAFullDiskSaysTheDiskIsFull) {
    const Recipe home = create("Home");
    const Recipe desk = create("Desk");
    auto& host = show();
    host.find(q::disclosure("1 other recipe")).expand();
    support::files::setFaultCodeHook([](std::string_view step) { return step == "open" ? ENOSPC : 0; });
    host.find(q::button("Apply")).press();
    support::files::setFaultCodeHook({});
    host.settle();
    EXPECT_EQ(store().activeID(), desk.id) << "nothing switched";
    EXPECT_TRUE(host.exists(q::text(std::string(quendalkit::RecipeStore::kRefusedToReplace)))) << host.text();
    EXPECT_TRUE(host.exists(q::text("The disk is full. Make room on it, then try again."))) << host.text();
    EXPECT_FALSE(host.exists(q::containing("Check that Norvane can write")));
    EXPECT_FALSE(host.exists(q::containing(dir.string())));

    // With room the switch goes through and the cause goes with the refusal.
    host.find(q::disclosure("1 other recipe")).expand();
    host.find(q::button("Apply")).press();
    host.settle();
    EXPECT_EQ(store().activeID(), home.id);
    EXPECT_FALSE(host.exists(q::text("The disk is full. Make room on it, then try again.")));
}
