// The automatic-switch question: its wording, its keys (Escape stays, Return adds the unsaved
// parts and switches), its buttons stacking when they do not fit, a dismissal that is refused,
// and the question closing when the store drops it; then in the headless shell, where the
// question shows: the main window, the drawer, or a main window opened for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "../HeadlessWindows.h"
#include "../ShellSetup.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Recipes/AutoSwitchSheet.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "SaveBarWorld.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace recipesapp;
using namespace recipestest;
using quendalkit::DeviceSignature;
using quendalkit::PendingSwitch;
using quendalkit::Recipe;
namespace q = viewkit::q;

namespace {

// The same signature sits in Travel's device list and is passed to considerAutoSwitch as the
// connected gear, so the two sides match.
const DeviceSignature kHeadset =
    DeviceSignature::make(DeviceSignature::Kind::audioOutput, "usb-headset", "USB Headset");

// Fixture for the question on its own, with no shell around it. A test either calls ask() and then
// show(), so the sheet is up from the first settle, or shows first and puts the question into the
// store afterwards.
struct SwitchQuestion : ::testing::Test, SaveBarWorld {
    // Travel's input part holds rules [2], while the edit made in ask() leaves [1], so a test can
    // tell from the number whose settings are live or saved.
    Recipe travel = [] {
        Recipe r = testing_support::recipeNamed("Travel", {{"audio", kAudio}, {"input", part(R"({"rules":[2]})")}});
        r.autoApply = true;
        r.devices = {kHeadset};
        return r;
    }();
    std::unique_ptr<viewkit::TestHost> host;

    // Replaces any earlier host, so a reference from a previous call no longer holds. The store
    // goes into the environment before the first settle, which is when a question already pending
    // comes up as a sheet.
    viewkit::TestHost& show(viewkit::Size size = {700, 500}) {
        host = std::make_unique<viewkit::TestHost>(h.rt, viewkit::make<AutoSwitchPresenter>(true), size);
        host->environmentObject(store());
        host->settle();
        return *host;
    }
    // An input edit Desk does not hold, then the headset: Travel would overwrite it.
    void ask() {
        // Desk opens with audio and windows but no input part. That gap is what makes the input
        // edit unsaved in Desk and at risk from Travel's own input part.
        open({{"audio", kAudio}, {"windows", kWindows}}, {travel});
        editInput();
        store().considerAutoSwitch({kHeadset});
        // A failed ASSERT in a helper only returns from the helper, so the test itself would run
        // on without a pending question.
        ASSERT_TRUE(store().pendingSwitch());
    }
};

} // namespace

TEST_F(SwitchQuestion, WordsTheQuestionForOneOrSeveralParts) {
    open();
    show();
    // One part gives "setting", several give "settings". Two names are joined by "and"; with
    // three, a comma parts the first two and "and" comes before the last, with no comma there. The
    // closing sentence is the same in every case.
    const struct {
        std::vector<std::string> parts;
        const char* detail;
    } cases[] = {
        {{"Keys and mouse"}, "Travel has its own Keys and mouse setting. Yours is not saved in Desk yet."},
        {{"Audio", "Windows"}, "Travel has its own Audio and Windows settings. Yours is not saved in Desk yet."},
        {{"Audio", "Keys and mouse", "Windows"},
         "Travel has its own Audio, Keys and mouse and Windows settings. Yours is not saved in Desk yet."},
    };
    for (const auto& c : cases) {
        // The question is set straight into the store, so no edit has to be made for each list of
        // parts. The same host stays open through the loop, so the sheet must also reword itself
        // when one question replaces another.
        quendalkit::RecipeStoreTestAccess::setPendingSwitch(
            store(), PendingSwitch{travel.id, "Travel", desk.id, "Desk", c.parts});
        host->settle();
        ASSERT_TRUE(host->hasSheet());
        auto sheet = host->sheet();
        EXPECT_TRUE(sheet.contains(q::text("Switch to Travel?")));
        EXPECT_TRUE(sheet.contains(q::text(c.detail))) << host->text();
        const auto buttons = sheet.findAll(q::role(viewkit::Role::button));
        ASSERT_EQ(buttons.size(), 3u);
        // Checked by position, since the order of the buttons is part of what is promised: stay
        // first, add and switch last.
        EXPECT_EQ(buttons[0].title(), "Stay on Desk");
        EXPECT_EQ(buttons[1].title(), "Switch without it");
        EXPECT_EQ(buttons[2].title(), "Add to Desk, then switch");
    }
}

TEST_F(SwitchQuestion, EscapeStaysAndNothingElseDismissesIt) {
    ask();
    auto& host = show();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_THROW(host.dismissSheet(), viewkit::ViewKitError); // the window's own means are refused
    EXPECT_TRUE(host.hasSheet());
    EXPECT_TRUE(store().pendingSwitch());
    host.pressEscape();
    EXPECT_FALSE(host.hasSheet());
    EXPECT_FALSE(store().pendingSwitch());
    EXPECT_EQ(store().active()->name, "Desk");
    EXPECT_FALSE(store().active()->sections.contains("input"));
    // Staying neither saves the edit nor undoes it: rules [1] remain live although Desk still has
    // no input part.
    EXPECT_EQ(*h.input->settings, part(R"({"rules":[1]})"));
}

TEST_F(SwitchQuestion, ReturnAddsTheUnsavedPartThenSwitches) {
    ask();
    auto& host = show();
    host.pressReturn();
    EXPECT_FALSE(host.hasSheet());
    EXPECT_EQ(store().active()->name, "Travel");
    // The order inside the answer matters: Desk must take the input part while [1] is still live.
    // Were Travel applied first, Desk would end up holding Travel's [2].
    EXPECT_EQ(store().recipe(desk.id)->sections.at("input"), part(R"({"rules":[1]})"));
    EXPECT_EQ(*h.input->settings, part(R"({"rules":[2]})"));
}

TEST_F(SwitchQuestion, SwitchWithoutItLeavesTheCurrentRecipeAlone) {
    ask();
    auto& host = show();
    host.press(q::button("Switch without it"));
    EXPECT_EQ(store().active()->name, "Travel");
    // Desk is looked up by its id because Travel is the active recipe by now.
    EXPECT_FALSE(store().recipe(desk.id)->sections.contains("input"));
    EXPECT_FALSE(host.hasSheet());
}

TEST_F(SwitchQuestion, ClosesWithoutAnAnswerWhenTheStoreNoLongerAsks) {
    ask();
    auto& host = show();
    ASSERT_TRUE(host.hasSheet());
    // An empty device list withdraws the pending switch in the store. The host has to settle
    // before its sheet follows.
    store().considerAutoSwitch({}); // the headset went away
    host.settle();
    EXPECT_FALSE(host.hasSheet());
    EXPECT_EQ(store().active()->name, "Desk");
    EXPECT_FALSE(store().active()->sections.contains("input"));
}

TEST_F(SwitchQuestion, ButtonsStackInOrderWhenTheyDoNotFitSideBySide) {
    // The name is changed before ask() opens the recipes, so the question is built with it. It
    // lengthens two titles, the "Stay on" and the "Add to" one.
    desk.name = "The desk by the big window upstairs";
    ask();
    auto& host = show({900, 700});
    auto buttons = host.sheet().findAll(q::role(viewkit::Role::button));
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].title(), "Stay on The desk by the big window upstairs");
    // Each button shares the first one's left edge and starts strictly below the bottom of the one
    // before it, so neither a row nor an overlap passes.
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].frame().minX(), buttons[0].frame().minX());
        EXPECT_GT(buttons[i].frame().minY(), buttons[i - 1].frame().maxY());
    }
}

// ---- in the shell

namespace {

// Fixture for the question in the whole shell, whose state is static in Shared. The destructor
// resets Shared in its body, before the members it was configured with, windows and then rt, are
// destroyed.
struct ShellSwitchQuestion : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    shelltest::HeadlessWindows windows{rt};
    std::filesystem::path dir;

    ShellSwitchQuestion() {
        dir = shelltest::freshDataDir("quendal-switch");
        shell::Shared::configure(shelltest::demoSetup(&windows, dir));
        shell::Shared::startRecipes();
    }
    ~ShellSwitchQuestion() override {
        shell::Shared::reset();
        // The error code overload keeps a failed delete from throwing out of the destructor, which
        // would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    quendalkit::RecipeStore& store() { return shell::Shared::recipes(); }
    // Needs an open main window: the pointer is dereferenced unchecked, so tests where it may be
    // absent look at Shared::window() first.
    viewkit::TestHost& mainHost() { return dynamic_cast<shelltest::HeadlessWindow&>(*shell::Shared::window()).host(); }
    viewkit::TestHost& drawerHost() {
        return dynamic_cast<shelltest::HeadlessWindow&>(*shell::Shared::drawer()).host();
    }

    // "Home" (features only) is active; "Travel" holds the windows part and switches by
    // itself for the headset. An unsaved windows edit, then the headset.
    void askWithAnUnsavedEdit() {
        // Both recipes are made before the gap is edited. Home comes last and is the active one;
        // it lacks the windows part, so the edit counts as not added to it.
        store().create("Travel", "airplane", {"windows", "features"}, {kHeadset}, true);
        store().create("Home", "house", {"features"});
        auto& bar = shell::Shared::saveBar();
        auto settings = shell::Shared::windowModel().settings.get();
        settings.gap = 12;
        shell::Shared::windowModel().settings.set(settings);
        // Told directly, so the save bar knows of the edit at once: the next check runs without
        // any step of the runtime in between.
        bar.settingsDidChange();
        ASSERT_FALSE(bar.unaddedSections().empty());
        store().considerAutoSwitch({kHeadset});
        ASSERT_TRUE(store().pendingSwitch());
        // Lets the shell react to the question. The test with no window open relies on this, as it
        // looks for the main window right after the helper returns.
        rt.runUntilIdle();
    }
};

} // namespace

TEST_F(ShellSwitchQuestion, AnUnsavedEditAndNewGearAskOnTheOpenMainWindow) {
    shell::Shared::showWindow(seams::AppPage::recipes(), true);
    mainHost().settle();
    askWithAnUnsavedEdit();
    auto& host = mainHost();
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.sheet().contains(q::text("Switch to Travel?")));
    EXPECT_TRUE(host.sheet().contains(q::text("Travel has its own Windows setting. Yours is not saved in Home yet.")));
    // The save mark in the window's header tells the same story.
    EXPECT_TRUE(host.exists(q::label("Windows isn't in Home")));
    host.pressReturn();
    EXPECT_FALSE(host.hasSheet());
    EXPECT_EQ(store().active()->name, "Travel");
    // The ids from create() are not kept, so Home is found by name. It started with features only,
    // so a windows part in it can only have come from the answer.
    const auto home = std::find_if(store().recipes().begin(), store().recipes().end(),
                                   [](const Recipe& r) { return r.name == "Home"; });
    ASSERT_NE(home, store().recipes().end());
    EXPECT_TRUE(home->sections.contains("windows"));
}

TEST_F(ShellSwitchQuestion, WithNoWindowOpenTheMainWindowOpensForTheQuestion) {
    askWithAnUnsavedEdit();
    ASSERT_NE(shell::Shared::window(), nullptr);
    EXPECT_TRUE(shell::Shared::window()->isVisible());
    mainHost().settle();
    EXPECT_TRUE(mainHost().hasSheet());
}

TEST_F(ShellSwitchQuestion, TheOpenDrawerAsksWhenTheMainWindowIsClosed) {
    shell::Shared::openDrawer();
    drawerHost().settle();
    askWithAnUnsavedEdit();
    // An open drawer is enough to ask in, so no main window is opened for the question.
    EXPECT_EQ(shell::Shared::window(), nullptr);
    drawerHost().settle();
    ASSERT_TRUE(drawerHost().hasSheet());
    EXPECT_TRUE(drawerHost().exists(q::label("Windows isn't in Home")));
    // The user closes the drawer: the question is answered "stay".
    shell::Shared::closeDrawer();
    rt.runUntilIdle();
    EXPECT_FALSE(store().pendingSwitch());
    EXPECT_EQ(store().active()->name, "Home");
    // The close answers the question, so it does not move on to a newly opened main window.
    EXPECT_EQ(shell::Shared::window(), nullptr);
}

TEST_F(ShellSwitchQuestion, ClosingTheMainWindowOverTheQuestionStays) {
    shell::Shared::showWindow(std::nullopt, true);
    askWithAnUnsavedEdit();
    mainHost().settle();
    ASSERT_TRUE(mainHost().hasSheet());
    // Closes the window as a user would. With no other window taking the question over, that
    // counts as "stay", and Home remains active.
    dynamic_cast<shelltest::HeadlessWindow&>(*shell::Shared::window()).userClose();
    rt.runUntilIdle();
    EXPECT_FALSE(store().pendingSwitch());
    EXPECT_EQ(store().active()->name, "Home");
}

TEST_F(ShellSwitchQuestion, OpeningTheMainWindowFromTheDrawerMovesTheQuestionThere) {
    shell::Shared::openDrawer();
    askWithAnUnsavedEdit();
    drawerHost().settle();
    ASSERT_TRUE(drawerHost().hasSheet());
    // The drawer closes as the window opens: the question moves, it is not answered.
    shell::Shared::showWindow(std::nullopt, true);
    rt.runUntilIdle();
    drawerHost().settle();
    mainHost().settle();
    // The drawer closes here too, but unlike a close by the user this must leave the switch
    // pending, now shown by the main window alone.
    EXPECT_TRUE(store().pendingSwitch());
    EXPECT_FALSE(drawerHost().hasSheet());
    EXPECT_TRUE(mainHost().hasSheet());
}

TEST_F(ShellSwitchQuestion, OnlyTheSaveMarkOfTheWindowInFrontSpeaks) {
    // The drawer was open once and is hidden now; the main window is in front.
    shell::Shared::openDrawer();
    shell::Shared::showWindow(std::nullopt, true);
    // The display's first readings come in (each new reading restarts the save bar's wait).
    rt.advance(runtime::seconds(5));
    // This time Home holds the windows part, so the edit below is saved into it after the delay
    // instead of being reported as missing from it.
    store().create("Home", "house", {"windows", "features"});
    mainHost().settle();
    drawerHost().settle();
    auto settings = shell::Shared::windowModel().settings.get();
    settings.gap = 8;
    // The shell's settings watch notes the edit with the save bar.
    shell::Shared::windowModel().settings.set(settings);
    // Goes just past the save delay, counted from the edit, so that the save has happened and its
    // confirmation is still up.
    rt.advance(runtime::seconds(quendalkit::SaveBarController::kSaveDelay + 0.1));
    mainHost().settle();
    drawerHost().settle();
    ASSERT_TRUE(shell::Shared::saveBar().confirmation());
    // Comparing the whole list also catches a message spoken twice.
    EXPECT_EQ(mainHost().announcements(), std::vector<std::string>{"Saved to Home"});
    EXPECT_TRUE(drawerHost().announcements().empty());
}
