// The section controls as the shell places them on the feature pages (headless main window):
// the status and menus, the copy question and its refusal after a recipe switch, the update
// entry, the save-a-copy sheet and its name check, and the display lock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../HeadlessWindows.h"
#include "../ShellSetup.h"
#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/SectionControls.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/PagesWiring.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"

using namespace shell;
using namespace seams;
using recipesapp::SectionControls;
using shelltest::HeadlessWindow;
using shelltest::HeadlessWindows;
namespace q = viewkit::q;

namespace {

// Each test gets a fresh data folder and a newly configured shell with headless windows. Tests
// change live settings through the models in Shared, open the main window with show(), work its
// menus, sheets and alerts through the host, and then read the outcome from the recipes, presets
// and save bar in Shared. That state is global, so the constructor and destructor have to keep one
// test out of the next. rt is declared before windows because windows is built on it and has to be
// destroyed first.
struct Controls : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    HeadlessWindows windows{rt};
    std::filesystem::path dir;

    Controls() {
        dir = shelltest::freshDataDir("quendal-sections");
        Shared::configure(shelltest::demoSetup(&windows, dir));
    }
    ~Controls() override {
        // The shell is reset while its folder still exists; in the other order the files would go
        // away under objects that may still use them.
        Shared::reset();
        // With an error_code, remove_all reports a failure through ec instead of throwing. An
        // exception leaving a destructor would end the whole test run, and a leftover folder is
        // not worth that.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Opens the main window on the page and returns its host once the views have settled. The
    // window owns the host, so the reference is good only while that window lives. A change made
    // to the models afterwards needs its own settle() before the views are looked at.
    viewkit::TestHost& show(AppPage page = AppPage::clipboard()) {
        Shared::showWindow(page, true);
        auto* w = dynamic_cast<HeadlessWindow*>(Shared::window());
        // EXPECT is used because an ASSERT returns without a value, which does not compile in a
        // function that returns a reference.
        EXPECT_NE(w, nullptr);
        w->host().settle();
        return w->host();
    }
    // Changes one field of the whole settings value and leaves the others as they are. The tests
    // use maxItems as a marker: a different number for each recipe shows whose clipboard part
    // ended up where.
    void setMaxItems(std::int64_t n) {
        auto s = Shared::clipboard().settings();
        s.maxItems = n;
        Shared::clipboard().setSettings(s);
    }
    // The node is looked up at each call, so a test does not keep one from before a choice or a
    // settle.
    static viewkit::NodeRef copyFrom(viewkit::TestHost& host) { return host.find(q::menu("Copy from")); }
    static viewkit::NodeRef actions(viewkit::TestHost& host) {
        return host.find(q::label("More actions for Clipboard"));
    }
    // Tells only whether the entry is present. Whether it can be chosen is a separate question,
    // asked with isEnabled() on the found node.
    static bool item(viewkit::TestHost& host, const std::string& title) {
        return host.exists(q::button(title).inMenus());
    }
};

} // namespace

TEST_F(Controls, WithoutARecipeTheRowOffersMakeARecipeAndEmptyGroups) {
    auto& host = show();
    EXPECT_TRUE(host.exists(q::text("Not in a recipe")));
    for (const char* t : {"Other recipes", "Saved by you", "From the shelf"})
        EXPECT_TRUE(host.exists(q::text(t).inMenus())) << t;
    // Three headings are checked above, but the placeholder appears twice, so one group does
    // without it. The exact count catches a placeholder that is lost as well as one too many.
    EXPECT_EQ(host.findAll(q::text("None yet").inMenus()).size(), 2u);
    // A section without built-in curves leaves the group out instead of showing it empty.
    EXPECT_FALSE(host.exists(q::text("Built-in curves").inMenus()));
    // The shell hands in the venue's shelf and the share flow.
    EXPECT_TRUE(host.find(q::button("Browse Vennick").inMenus()).isEnabled());
    EXPECT_TRUE(host.find(q::label("Share Clipboard")).isEnabled());
    EXPECT_TRUE(item(host, "Make a recipe"));
    // The fresh folder holds no saved copies, so there is nothing to replace and the menu is off.
    EXPECT_FALSE(host.find(q::menu("Replace a saved copy").inMenus()).isEnabled());

    // An active recipe without the clipboard part: still "Not in a recipe", no "Make a recipe".
    Shared::recipes().create("Desk", "house", {"features"});
    // The recipe was created after the page was shown, so the page has to take in the change
    // first.
    host.settle();
    EXPECT_TRUE(host.exists(q::text("Not in a recipe")));
    // The status asks whether the active recipe holds this part, while “Make a recipe” asks
    // whether there is an active recipe at all. Here the two answers differ.
    EXPECT_FALSE(item(host, "Make a recipe"));
}

// The order of the setup counts, because create() stores the live settings and makes the new
// recipe active. Home is stored with 111, then Desk with 222, so the test starts with Desk active
// and 222 live.
TEST_F(Controls, CopyingFromAnotherRecipeAsksThenCopiesIntoTheActiveRecipe) {
    setMaxItems(111);
    Shared::recipes().create("Home", "house", {"clipboard"});
    setMaxItems(222);
    Shared::recipes().create("Desk", "house", {"clipboard"});
    auto& host = show();
    EXPECT_TRUE(host.exists(q::text("Saved in Desk")));

    copyFrom(host).choose("Home");
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Use “Home” in Desk?");
    EXPECT_EQ(host.alert().informativeText, "Replaces the clipboard settings in “Desk”.");
    EXPECT_EQ(host.alertButtons(), (std::vector<std::string>{"Cancel", "Use it"}));
    // After a refusal the live value is still Desk's 222 and not Home's 111.
    host.answerAlert("Cancel");
    EXPECT_EQ(Shared::clipboard().settings().maxItems, 222);

    copyFrom(host).choose("Home");
    host.answerAlert("Use it");
    EXPECT_EQ(Shared::clipboard().settings().maxItems, 111);
    // The copy has to reach two places: the live settings, checked above, and the stored part of
    // the active recipe, decoded here. A copy that only went live would leave Desk at 222.
    auto desk = Shared::recipes().active();
    ASSERT_TRUE(desk);
    EXPECT_EQ(
        quendalkit::RecipeJSON::decode<clipboardcore::ClipboardSettings>(desk->sections.at("clipboard"))->maxItems,
        111);
    ASSERT_TRUE(Shared::saveBar().confirmation());
    EXPECT_EQ(Shared::saveBar().confirmation()->message, "Saved to Desk");
    // A recipe's part selects no saved copy.
    EXPECT_EQ(Shared::presets().selectedID(quendalkit::PresetLocation("clipboard")), std::nullopt);
}

// The question names the recipe that will be written, so the answer counts only while that recipe
// is active. Home is applied while the question about Desk is still open, and “Use it” then has to
// write nothing and report a problem.
TEST_F(Controls, ARecipeSwitchWhileAskingRefusesTheCopy) {
    setMaxItems(111);
    const auto home = *Shared::recipes().create("Home", "house", {"clipboard"});
    setMaxItems(222);
    Shared::recipes().create("Desk", "house", {"clipboard"});
    auto& host = show();
    copyFrom(host).choose("Home");
    ASSERT_TRUE(host.hasAlert());
    Shared::recipes().apply(home.id); // another recipe became active meanwhile
    host.answerAlert("Use it");
    EXPECT_EQ(Shared::saveBar().problem(), "Could not copy clipboard. Open Copy from and try again.");
    // Both recipes must be as they were set up. Desk at 111 would mean that the copy went through
    // in spite of the switch, and Home at 222 that the switch itself overwrote a recipe.
    for (const auto& r : Shared::recipes().recipes())
        EXPECT_EQ(
            quendalkit::RecipeJSON::decode<clipboardcore::ClipboardSettings>(r.sections.at("clipboard"))->maxItems,
            r.name == "Home" ? 111 : 222);
}

// Saving selects the new copy, and the update entry then depends on whether the live settings
// differ from it. The test goes once round: save, edit, update, and back to nothing to update.
TEST_F(Controls, SaveACopyChecksTheNameAndTheUpdateEntryFollowsEdits) {
    auto& host = show();
    actions(host).choose("Save a copy to reuse");
    ASSERT_TRUE(host.hasSheet());
    auto sheet = host.sheet();
    EXPECT_TRUE(sheet.contains(q::text("Save a copy to reuse")));
    EXPECT_FALSE(sheet.contains(q::textField("Notes (optional)"))); // display copies only
    // Spaces alone count as no name. Save stays off, but the message about a taken name must not
    // appear, since that is not the reason.
    sheet.find(q::textField("Name")).type("   ");
    EXPECT_FALSE(host.sheet().find(q::button("Save")).isEnabled());
    EXPECT_FALSE(host.sheet().contains(q::containing("already has that name")));
    // Spaces and the line break at the ends are cut before saving, so the stored name is “Quiet
    // desk”.
    host.sheet().find(q::textField("Name")).type("  Quiet desk\n");
    host.sheet().find(q::button("Save")).press();
    EXPECT_FALSE(host.hasSheet());
    const auto copies = Shared::presets().presets("clipboard");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].name, "Quiet desk");

    // Right after saving nothing can be updated; after an edit the copy can.
    EXPECT_FALSE(item(host, "Update “Quiet desk”"));
    // The live settings now differ from the selected copy, which is what brings up the update
    // entry.
    setMaxItems(5);
    host.settle();
    ASSERT_TRUE(item(host, "Update “Quiet desk”"));
    actions(host).choose("Update “Quiet desk”");
    EXPECT_EQ(host.alert().messageText, "Replace saved copy?");
    EXPECT_EQ(host.alert().informativeText, "Replace “Quiet desk” with your current clipboard settings?");
    host.answerAlert("Replace");
    // The stored copy now holds 5, the same as the live settings, so the update entry goes away
    // again. “Replace a saved copy” stays enabled, because it only needs a copy to exist.
    EXPECT_EQ(
        quendalkit::RecipeJSON::decode<clipboardcore::ClipboardSettings>(Shared::presets().presets("clipboard")[0].data)
            ->maxItems,
        5);
    EXPECT_FALSE(item(host, "Update “Quiet desk”"));
    EXPECT_TRUE(host.find(q::menu("Replace a saved copy").inMenus()).isEnabled());

    // The same name in other letter case, with spaces around it, is taken.
    actions(host).choose("Save a copy to reuse");
    host.sheet().find(q::textField("Name")).type(" QUIET DESK ");
    // The name is checked while it is typed: the message shows and Save is off before anything is
    // pressed.
    EXPECT_TRUE(host.sheet().contains(q::text("A saved copy already has that name. Choose another name.")));
    EXPECT_FALSE(host.sheet().find(q::button("Save")).isEnabled());
    host.pressEscape();
    EXPECT_FALSE(host.hasSheet());
}

TEST_F(Controls, AFailedSaveClosesTheSheetWithOneProblem) {
    // presets.json that cannot be read: the library keeps it and refuses every change.
    { std::ofstream(dir / "presets.json") << "{ not json"; }
    auto& host = show();
    // Confirms the setup: the library really met the broken text. Without that, the save below
    // could succeed and the test would prove nothing about failures.
    ASSERT_TRUE(Shared::presets().preservesUnreadableFile());
    actions(host).choose("Save a copy to reuse");
    host.sheet().find(q::textField("Name")).type("Mine");
    host.pressReturn();
    // The sheet closes although nothing was saved; the reason is shown in the save bar instead of
    // in the sheet.
    EXPECT_FALSE(host.hasSheet());
    EXPECT_EQ(Shared::saveBar().problem(), "Norvane couldn’t read your saved copies. The original file was kept.");
}

// The controls are built in a host of their own so that the share and shelf actions can be
// counted. While the display model is busy, saving and replacing copies are off, but making a
// recipe, browsing and sharing still work.
TEST_F(Controls, TheDisplayLockHoldsBackCopyAndSaveOnly) {
    auto& display = Shared::displayModel();
    auto reuse = recipesapp::SectionReuse::make("display", shell::Shared::reuseModels());
    ASSERT_TRUE(reuse);
    // Both actions capture these by reference. They are declared before the host, so they outlive
    // it.
    int shares = 0, browses = 0;
    // The controls take their share and shelf actions from the environment. The ones given here
    // check their argument and count the call.
    viewkit::TestHost host(
        rt, viewkit::make<SectionControls>(*reuse, recipesapp::SharedSection::display)
                .environment(recipesapp::shareSectionKey,
                             std::function<void(recipesapp::SharedSection, const recipesapp::ShareMode&)>(
                                 [&](recipesapp::SharedSection, const recipesapp::ShareMode& m) {
                                     EXPECT_EQ(m, recipesapp::ShareMode::file());
                                     ++shares;
                                 }))
                .environment(recipesapp::browseShelfKey, std::function<void(std::optional<recipesapp::SharedSection>)>(
                                                             [&](std::optional<recipesapp::SharedSection> s) {
                                                                 EXPECT_EQ(s, recipesapp::SharedSection::display);
                                                                 ++browses;
                                                             })));
    host.environmentObject(Shared::recipes())
        .environmentObject(Shared::presets())
        .environmentObject(Shared::saveBar())
        .environmentObject(display);
    // The flag is set by hand with no display work behind it, so the lock holds until the test
    // lifts it.
    display.busy.set(true);
    host.settle();
    EXPECT_FALSE(host.find(q::button("Save a copy to reuse").inMenus()).isEnabled());
    EXPECT_FALSE(host.find(q::menu("Replace a saved copy").inMenus()).isEnabled());
    EXPECT_TRUE(host.find(q::button("Make a recipe").inMenus()).isEnabled());
    // The menu itself has to open during the lock, because the shelf is reached through it.
    host.find(q::menu("Copy from")).choose("Browse Vennick");
    EXPECT_EQ(browses, 1);
    // The share button is labelled “External displays”, while the actions menu of the same section
    // says “Display”.
    host.find(q::label("Share External displays")).choose("As a file");
    EXPECT_EQ(shares, 1);
    // Saving a display copy while the model is busy answers false and starts nothing.
    const auto copies = display.presets.get().size();
    // This call goes past the view, so the lock has to hold in the model too and not only as a
    // disabled entry.
    EXPECT_FALSE(reuse->saveCopy("Evening", "", Shared::presets()));
    // Work that was queued gets its chance to run before the count; otherwise a late save would go
    // unnoticed.
    rt.runUntilIdle();
    EXPECT_EQ(display.presets.get().size(), copies);
    // Another section is never locked by the display.
    auto clip = recipesapp::SectionReuse::make("clipboard", shell::Shared::reuseModels());
    viewkit::TestHost other(rt, viewkit::make<SectionControls>(*clip, recipesapp::SharedSection::clipboard));
    other.environmentObject(Shared::recipes())
        .environmentObject(Shared::presets())
        .environmentObject(Shared::saveBar())
        .environmentObject(display);
    EXPECT_TRUE(other.find(q::button("Save a copy to reuse").inMenus()).isEnabled());
    display.busy.set(false);
}

TEST_F(Controls, EveryPageRowIsPlacedAndUnknownIdsShowNothing) {
    EXPECT_TRUE(show(AppPage::clipboard()).exists(q::label("More actions for Clipboard")));
    EXPECT_TRUE(show(AppPage::remap()).exists(q::label("More actions for Keys and mouse")));
    EXPECT_TRUE(show(AppPage::display()).exists(q::label("More actions for Display")));
    // “features” is a valid id for SectionReuse but has no row to place, and the other id is
    // unknown. Both give a view without controls instead of a failure.
    for (const char* id : {"features", "no.such.section"}) {
        viewkit::TestHost host(rt, recipesapp::sectionControls(id, shell::Shared::reuseModels()));
        EXPECT_FALSE(host.exists(q::menu("Copy from"))) << id;
    }
    EXPECT_EQ(recipesapp::sharedSection("audio.mic"), recipesapp::SharedSection::microphone);
    // The equalizer has controls but no shared section, which fits with its row having no share
    // button.
    EXPECT_EQ(recipesapp::sharedSection("audio.eq"), std::nullopt);
    EXPECT_EQ(recipesapp::trimmedText(" \t Name \n"), "Name");
}

TEST_F(Controls, ABuiltInCurveFromCopyFromReachesTheLiveEqualizerAndTheRecipe) {
    // Two hosts are in play: the choice is made in the row's own host, but the question comes up
    // on the main window. That window must therefore exist first, and it is the one that is
    // settled and answered.
    auto& page = show(); // the main window the question is asked on
    Shared::recipes().create("Desk", "house", {"audio"});
    // The row in a host of its own, handed the shell's actions as the main window hands them.
    viewkit::TestHost host(
        rt, recipesapp::sectionControls("audio.eq", shell::Shared::reuseModels())
                .environment(seams::shellActionsKey,
                             seams::PageShellActions(shell::wiring::shellActions(*shell::Run::current()))));
    host.environmentObject(Shared::recipes())
        .environmentObject(Shared::presets())
        .environmentObject(Shared::saveBar())
        .environmentObject(Shared::displayModel());
    // Desk holds the audio part as a whole, and the equalizer counts as saved in it because it is
    // a section of that part.
    EXPECT_TRUE(host.exists(q::text("Saved in Desk")));
    EXPECT_TRUE(host.exists(q::text("Built-in curves").inMenus()));
    EXPECT_FALSE(host.exists(q::label("Share Audio"))); // the equalizer has no share button
    host.find(q::menu("Copy from")).choose("Vocal");
    page.settle();
    ASSERT_TRUE(page.hasAlert());
    EXPECT_EQ(page.alert().messageText, "Use “Vocal” in Desk?");
    EXPECT_EQ(page.alert().informativeText, "Replaces the equalizer curve in “Desk”.");
    page.answerAlert("Use it");
    // The curve is looked up by name, so a change in the order of the list does not matter.
    audiocore::EQProfile vocal;
    for (const auto& [name, profile] : audiocore::EQProfile::presets())
        if (name == "Vocal") vocal = profile;
    EXPECT_EQ(Shared::audio().eqProfile(), vocal);
    auto stored =
        quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(Shared::recipes().active()->sections.at("audio"));
    ASSERT_TRUE(stored);
    // A curve can sit in a device's own profile or in the default one, so the stored settings are
    // asked for the same device that the live equalizer uses.
    EXPECT_EQ(stored->eq.profile(Shared::audio().eqDeviceUID().value_or("")), vocal);
    // A built-in is no saved copy: nothing is selected.
    EXPECT_EQ(Shared::presets().selectedID(quendalkit::PresetLocation("audio.eq")), std::nullopt);
}

TEST_F(Controls, TheShellsSavedCopySurfacesWorkOnItsModels) {
    // “audio.routing” still has a surface for its copies, although SectionReuse does not take it
    // as a section id.
    for (const char* key :
         {"audio.eq", "audio.mix", "audio.outputfx", "audio.mic", "audio.routing", "windows", "clipboard", "input"})
        EXPECT_TRUE(recipesapp::PresetSurfaces::surface(key, shell::Shared::presetModels())) << key;
    auto clipboard = recipesapp::PresetSurfaces::surface("clipboard", shell::Shared::presetModels());
    clipboardcore::ClipboardSettings s = Shared::clipboard().settings();
    s.maxItems = 77;
    ASSERT_TRUE(clipboard->apply(*quendalkit::RecipeJSON::encode(s)));
    EXPECT_EQ(Shared::clipboard().settings().maxItems, 77);
    // A whole settings value was applied, so capturing must give back exactly the same encoded
    // data.
    EXPECT_EQ(clipboard->capture(), quendalkit::RecipeJSON::encode(s));

    auto input = recipesapp::PresetSurfaces::surface("input", shell::Shared::presetModels());
    inputcore::InputSettings keys = Shared::input().settings.get();
    // The switch is flipped rather than set, so the value differs from the live one whatever the
    // default is.
    keys.invertMouseWheel = !keys.invertMouseWheel;
    ASSERT_TRUE(input->apply(*quendalkit::RecipeJSON::encode(keys)));
    EXPECT_EQ(Shared::input().settings.get().invertMouseWheel, keys.invertMouseWheel);
    // An array is valid JSON but no settings object. The surface has to answer false and keep the
    // settings applied just before.
    EXPECT_FALSE(input->apply(support::Data(std::string("[]"))));
    EXPECT_EQ(Shared::input().settings.get(), keys);
}

// A section's Share menu opens the share sheet on the main window for that one live section.
TEST_F(Controls, ASectionShareOpensTheSheetForThatSection) {
    auto& host = show();
    host.find(q::label("Share Clipboard")).choose("As a file");
    // Choosing the entry starts work that finishes later, so the runtime runs it to the end before
    // the session and the sheet are looked for.
    rt.runUntilIdle();
    host.settle();
    const auto session = Shared::vennick().sharing();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->onlyPart, quendalkit::SharedSection::clipboard);
    // This test creates no recipe, so the one in the session is made for the share and carries the
    // section's name.
    EXPECT_EQ(session->recipe.name, "Clipboard");
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.exists(q::text("What goes into the file")));
    host.pressEscape(); // "Cancel"
    // The session ends together with the sheet, but only after the runtime has run what closing it
    // queued.
    rt.runUntilIdle();
    EXPECT_FALSE(Shared::vennick().sharing());
}
