// The welcome and permissions pages over the demo desk's shell: every screen and button of the
// welcome flow with the real scanner, plan and recipe store, its demonstration variables, the
// refused put-back and the fit report's send; the permission rows as a table.

#include <gtest/gtest.h>

#include "../HeadlessWindows.h"
#include "../ShellFixture.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Onboarding/PermissionsView.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/WelcomeView.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
namespace q = viewkit::q;

namespace {

// Stands in for the network send. Each call records its body before it waits, so a test can see
// that a request was made while the answer is still pending, and can count failed attempts along
// with successful ones.
struct FakeSend {
    std::vector<std::string> bodies;
    std::vector<bool> answers; // one per send; a send past them waits for ever
    runtime::Task<bool> operator()(std::string body) {
        bodies.push_back(body);
        // The position is taken before the wait, so each send keeps its own answer even if another
        // starts meanwhile: the first reads answers[0], the second answers[1]. With a count past
        // the end of the list the result is false.
        const std::size_t n = bodies.size();
        co_await runtime::sleepFor(runtime::seconds(1));
        co_return n <= answers.size() ? answers[n - 1] : false;
    }
};

// The sender is shared because the closure placed in the page's environment keeps its own
// reference to it. The host is declared last and so destroyed first, while the sender and the base
// fixture's runtime are still there.
struct WelcomePage : shelltest::ShellFixture {
    std::shared_ptr<FakeSend> sender = std::make_shared<FakeSend>();
    std::unique_ptr<viewkit::TestHost> host;

    // On the shell's Mac, with the given pasteboard in place of its own when there is one.
    void show(std::map<std::string, std::string> vars = {},
              std::shared_ptr<platform::pasteboard::Pasteboard> board = nullptr) {
        // Configuring comes first because the Mac and the shell services below are both built from
        // *shellRun, and the page should be built with the given variables already in place.
        configure(std::move(vars));
        auto mac = wiring::onboardingMac(*shellRun);
        if (board) mac.pasteboard = std::move(board);
        // The fake takes the place of the real send through the environment key, so pressing the
        // send button ends in FakeSend and a test decides the outcome through sender->answers.
        host = std::make_unique<viewkit::TestHost>(
            rt, viewkit::make<WelcomeView>(std::move(mac), wiring::onboardingShell(*shellRun))
                    .environment(fitReportSendKey,
                                 FitReportSend([s = sender](std::string b) { return (*s)(std::move(b)); })));
        // This is the same navigation object the tests read back, which is how a button that
        // changes the page shows up in Shared::nav().page().
        host->environmentObject(Shared::nav());
        host->settle();
    }
    // Tests compare this count before and after a step instead of expecting a fixed number, so
    // recipes already in the store do not matter.
    std::size_t recipeCount() { return Shared::recipes().recipes().size(); }
};

} // namespace

TEST_F(WelcomePage, WalksFromTheScanToAnAppliedRecipeAndPutsEverythingBack) {
    show();
    EXPECT_TRUE(host->exists("Set Norvane up for your gear"));
    host->press(q::button("Scan my setup"));
    EXPECT_TRUE(host->exists("Found on this Mac"));
    EXPECT_TRUE(host->exists(q::button("Scan again")));
    host->press(q::button("See the proposed setup"));
    // Counted before the apply, so the same number serves twice: one more after applying, and
    // exactly this many again after putting everything back.
    const auto before = recipeCount();
    ASSERT_TRUE(host->exists("Switch off any line you do not want. Nothing changes until you press Apply."));
    const auto toggles = host->findAll(q::role(viewkit::Role::toggle));
    ASSERT_FALSE(toggles.empty());
    // Switching the first line off leaves a mark on the plan. The last check looks for that mark,
    // to show that the choice survives both the apply and the put-back.
    toggles.front().setOn(false);
    // The button is found by part of its label. The trailing space matters: the hint checked above
    // also says "Apply", but with a full stop after it, so it does not match.
    host->find(q::containing("Apply ")).press();
    EXPECT_TRUE(host->exists("Saved under Recipes"));
    EXPECT_EQ(recipeCount(), before + 1);

    host->press(q::button("Put everything back"));
    EXPECT_EQ(recipeCount(), before) << "the recipe the apply made is gone";
    EXPECT_TRUE(host->exists("Made for the gear connected right now"));
    EXPECT_FALSE(host->findAll(q::role(viewkit::Role::toggle)).front().isOn())
        << "the same switches as before the apply";
}

TEST_F(WelcomePage, ARefusedPutBackKeepsTheRecipeAndTheAppliedScreenForARetry) {
    show();
    host->press(q::button("Scan my setup"));
    host->press(q::button("See the proposed setup"));
    host->find(q::containing("Apply ")).press();
    // Counted after the apply, so it includes the recipe just made. A refused put-back must leave
    // it unchanged, and the successful retry must lower it by one.
    const auto after = recipeCount();
    auto& store = Shared::recipes();
    // The store's own hook is kept and restored before the retry, so the second press runs under
    // the normal rule and not under the test's refusal.
    auto saved = store.beforeReplacingSettings;
    // Returning false from this hook refuses the replacement of settings, which is the step the
    // put-back depends on.
    store.beforeReplacingSettings = [] { return false; };
    host->press(q::button("Put everything back"));
    EXPECT_TRUE(host->exists("Saved under Recipes")) << "still on the applied screen";
    EXPECT_EQ(recipeCount(), after) << "nothing was put back";
    store.beforeReplacingSettings = saved;
    host->press(q::button("Put everything back"));
    EXPECT_EQ(recipeCount(), after - 1) << "the retry puts it back";
}

TEST_F(WelcomePage, AFailedSendThenASentOneAndCopy) {
    // The first send fails and the second succeeds, so one run covers the failure message, the
    // retry and the final thanks.
    sender->answers = {false, true};
    show();
    host->press(q::button("Scan my setup"));
    host->press(q::button("See the proposed setup"));
    host->find(q::containing("Apply ")).press();
    host->press(q::button("Continue"));
    EXPECT_TRUE(host->exists("Help the next person with this gear?"));
    host->press(q::button("Send report"));
    // No time has passed since the press, so the fake is still in its one-second wait. The button
    // must carry the busy label and be disabled, which stops a second press from sending twice.
    EXPECT_FALSE(host->find(q::button("Sending…")).isEnabled());
    // Exactly the length of the fake's wait; its false answer arrives here and the send button
    // comes back.
    host->advance(1.0);
    EXPECT_TRUE(host->exists("Could not send. Nothing was sent"));
    host->press(q::button("Send report"));
    host->advance(1.0);
    EXPECT_TRUE(host->exists("Sent. Thank you"));
    EXPECT_FALSE(host->exists(q::button("Send report")));
    EXPECT_FALSE(host->exists(q::button("Copy")));
    // The failed attempt is recorded too, so two bodies are expected and index 1 is the retry.
    ASSERT_EQ(sender->bodies.size(), 2u);
    EXPECT_NE(sender->bodies[1].find("\"app\""), std::string::npos);
    host->press(q::button("Grant permissions"));
    EXPECT_EQ(Shared::nav().page(), AppPage::permissions());
}

TEST_F(WelcomePage, CopyWritesTheReportText) {
    show();
    host->press(q::button("Scan my setup"));
    host->press(q::button("See the proposed setup"));
    host->find(q::containing("Apply ")).press();
    host->press(q::button("Continue"));
    host->press(q::button("Copy"));
    EXPECT_TRUE(host->exists(q::button("Copied")));
    // show() was given no pasteboard, so the page writes to the demo Mac's own one, and the text
    // is read back from there.
    auto board = Shared::demoMac().pasteboard;
    ASSERT_TRUE(board);
    const auto text = board->data(platform::pasteboard::kTypeString);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->empty());
}

// The page copies to the pasteboard of the Mac it was handed, never the run's own one.
TEST_F(WelcomePage, CopyGoesToItsOwnMacsPasteboard) {
    // A second pasteboard, handed to the page through its Mac, lets the test tell the two possible
    // destinations apart.
    auto second = platform::pasteboard::SimulatedPasteboard::make();
    show({}, second);
    auto general = Shared::demoMac().pasteboard;
    // Emptied before the copy so that the last check means something: text found here afterwards
    // could only have been put there during the test.
    general->clearContents();
    host->press(q::button("Scan my setup"));
    host->press(q::button("See the proposed setup"));
    host->find(q::containing("Apply ")).press();
    host->press(q::button("Continue"));
    host->press(q::button("Copy"));
    const auto text = second->data(platform::pasteboard::kTypeString);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->empty());
    EXPECT_FALSE(general->data(platform::pasteboard::kTypeString)) << "the run's pasteboard took the report";
}

TEST_F(WelcomePage, ASendStillWaitingIsDroppedWithThePage) {
    show();
    host->press(q::button("Scan my setup"));
    host->press(q::button("See the proposed setup"));
    host->find(q::containing("Apply ")).press();
    host->press(q::button("Continue"));
    host->press(q::button("Send report"));
    // Destroys the page while the fake send is still waiting. The fixture keeps the sender alive,
    // so only the page's side of the send has gone.
    host.reset();
    rt.advance(runtime::seconds(5)); // the send's answer would come after the page is gone
    // There is no state left to compare. What the test asks is that running five seconds on, well
    // past the one-second answer, does not touch the destroyed page.
    SUCCEED();
}

// An empty step or wait leaves that variable unset. The after field is in seconds, and zero means
// the case has no waiting period to check; newRecipes is the expected change in the recipe count.
struct DemoCase {
    std::optional<std::string> step, wait;
    double after;
    std::string shows;
    int newRecipes;
};

TEST_F(WelcomePage, DemonstrationVariablesMoveThePageByItself) {
    // The applied step leaves one new recipe, while the undone step ends on the plan with none.
    // The last row passes a step and a wait the page does not act on, and it still reaches the
    // scan results without a delay.
    const std::vector<DemoCase> cases{
        {"plan", "2", 2.0, "Made for the gear connected right now", 0},
        {"applied", "0.5", 0.5, "Saved under Recipes", 1},
        {"undone", {}, 0, "Made for the gear connected right now", 0},
        {"", {}, 0, "Found on this Mac", 0},
        {"elsewhere", "soon", 0, "Found on this Mac", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.value_or("(none)"));
        std::map<std::string, std::string> vars;
        if (c.step) vars["QUENDAL_WELCOME_STEP"] = *c.step;
        if (c.wait) vars["QUENDAL_WELCOME_WAIT"] = *c.wait;
        show(vars);
        const auto before = recipeCount();
        // Time is split around the deadline. For a wait of 2 seconds the page must still show its
        // first screen at 1.9, and the 0.2 below takes it to 2.1, past the change. Cases without a
        // wait get just the 0.2.
        if (c.after > 0) {
            host->advance(c.after - 0.1);
            EXPECT_TRUE(host->exists("Set Norvane up for your gear")) << "not before the wait";
        }
        host->advance(0.2);
        EXPECT_TRUE(host->exists(c.shows));
        EXPECT_EQ(recipeCount(), before + c.newRecipes);
        // The page goes before the shared state is reset, because it was given Shared::nav(). The
        // reset then gives the next case a fresh start, so recipes applied in one case do not
        // reach another.
        host.reset();
        Shared::reset();
    }
}

TEST_F(WelcomePage, TheRecipesPagesScanMyGearOpensIt) {
    // Unlike the other welcome tests, this one does not call show(). It uses the real main window,
    // so the menu, the navigation and the page switch are tested together and the fixture's own
    // host stays empty.
    configure();
    Shared::showWindow(AppPage::recipes(), true);
    auto& h = mainWindow().host();
    h.settle();
    h.find(q::menu("New recipe")).choose("Scan my gear");
    h.settle();
    EXPECT_EQ(Shared::nav().page(), AppPage::welcome());
    EXPECT_TRUE(h.exists("Set Norvane up for your gear"));
    // Leaves the welcome flow without a scan, and the same window must then show the permissions
    // page.
    h.press(q::button("Set up by hand"));
    h.settle();
    EXPECT_EQ(Shared::nav().page(), AppPage::permissions());
    EXPECT_TRUE(h.exists("What each feature needs, and why"));
}

// ---- the permissions page

namespace {

// A grant table that tests can edit while the page is open. A permission missing from it reads as
// unknown, which is how a test gets that state without listing it.
struct TableChecker final : quendalkit::PermissionChecking {
    std::map<Permission, PermissionStatus> states;
    PermissionStatus status(Permission p) const override {
        auto it = states.find(p);
        return it == states.end() ? PermissionStatus::unknown : it->second;
    }
};

// The view receives the controller by reference, so setup is declared before host and outlives it
// when the fixture is destroyed.
struct PermissionsPage : shelltest::ShellFixture {
    std::shared_ptr<TableChecker> checker = std::make_shared<TableChecker>();
    std::shared_ptr<SetupController> setup;
    std::unique_ptr<viewkit::TestHost> host;
    int guideShown = 0;

    void make(bool paste = true) {
        configure();
        // Starts from the shell's real services and replaces those that would show a guide, switch
        // windows, open a URL or prompt. Grants then change solely through the checker's table,
        // under the test's control.
        auto s = wiring::setupServices(*shellRun);
        s.guide.show = [this] { ++guideShown; };
        s.guide.stop = [] {};
        s.guide.placeBesideSettingsOnce = [] {};
        s.shell.showWindow = [](std::optional<AppPage>, bool) {};
        s.shell.endPermissionGuide = [](bool) {};
        s.places.openURL = [](const std::string&) {};
        s.places.prompt = [](Permission) {};
        setup = SetupController::make(std::move(s));
        host = std::make_unique<viewkit::TestHost>(rt, viewkit::make<PermissionsView>(*setup, checker, paste));
        host->environmentObject(Shared::features()).environmentObject(Shared::nav());
        host->settle();
    }
    // What a permission's card shows: its icon, chip and button, read off the tree.
    struct Shown {
        // Symbol and detail stay empty, and chip and button stay unset, when none of the known
        // values is on the card. An empty expectation in a test therefore means that nothing is
        // shown.
        std::string symbol, detail;
        std::optional<std::string> chip, button;
    };
    Shown row(Permission p) {
        host->settle();
        // The card is taken to be two levels above its title text. If the view's nesting changes,
        // this climb has to change with it, or the searches below will look in the wrong part of
        // the tree.
        auto card = host->find(q::text(std::string(quendalkit::title(p)))).parent().parent();
        Shown s;
        // The loop does not stop at a match, so if a card held several of these icons the last in
        // the list would be reported. The chip, button and detail loops work the same way.
        for (const char* sym : {"checkmark.circle.fill", "exclamationmark.circle", "xmark.circle.fill", "circle",
                                "questionmark.circle", "circle.dashed"})
            if (card.contains(q::image(sym))) s.symbol = sym;
        for (const char* chip : {"Works", "On, not working", "Parked"})
            if (card.contains(q::text(chip))) s.chip = chip;
        for (const char* b : {"Resume…", "Repair…", "Set up…"})
            if (card.contains(q::button(b))) s.button = b;
        for (const char* d :
             {"Granted, but no installed feature uses it. You can revoke it.", "Not needed by any installed feature."})
            if (card.contains(q::text(d))) s.detail = d;
        return s;
    }
};

} // namespace

TEST_F(PermissionsPage, RowsFollowGrantsUsersFindingsAndTheStoredFlow) {
    make();
    auto& features = Shared::features();
    // Every feature is set explicitly, on or off, so the result does not depend on what was
    // enabled before.
    for (Feature f : quendalkit::allFeatures)
        features.setEnabled(f, f == Feature::windows || f == Feature::display || f == Feature::remap);
    // System audio is granted although none of the three enabled features uses it, and the
    // microphone is undetermined. The mic driver is left out on purpose of the table, so it reads
    // as unknown.
    checker->states = {{Permission::accessibility, PermissionStatus::granted},
                       {Permission::inputMonitoring, PermissionStatus::denied},
                       {Permission::camera, PermissionStatus::granted},
                       {Permission::systemAudio, PermissionStatus::granted},
                       {Permission::microphone, PermissionStatus::notDetermined}};
    // This is a copy; edits to it take effect when setProgress hands it back.
    auto progress = setup->progress();
    progress.findings[Feature::windows] = TasteFinding{TasteResult::works, {}, "ok"};
    // The finding names input monitoring as the cause, so that card gets the "On, not working"
    // chip, while accessibility keeps "Works" from the windows finding.
    progress.findings[Feature::remap] = TasteFinding{TasteResult::notWorking, {Permission::inputMonitoring}, "no keys"};
    setup->setProgress(progress);
    Shared::nav().noteActivated(); // the page reads the grants again when the app becomes active
    host->settle();

    struct Want {
        Permission p;
        std::string symbol;
        std::optional<std::string> chip, button;
    };
    // Unneeded permissions still show their state but get no chip or button: granted gives the
    // exclamation mark, undetermined the question mark and unknown the dashed circle.
    const std::vector<Want> want{
        {Permission::accessibility, "checkmark.circle.fill", "Works", "Repair…"},
        {Permission::inputMonitoring, "xmark.circle.fill", "On, not working", "Repair…"},
        {Permission::systemAudio, "exclamationmark.circle", {}, {}},
        {Permission::microphone, "questionmark.circle", {}, {}},
        {Permission::micDriver, "circle.dashed", {}, {}},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(std::string(quendalkit::title(w.p)));
        const auto r = row(w.p);
        EXPECT_EQ(r.symbol, w.symbol);
        EXPECT_EQ(r.chip, w.chip);
        EXPECT_EQ(r.button, w.button);
    }
    EXPECT_EQ(row(Permission::systemAudio).detail, "Granted, but no installed feature uses it. You can revoke it.");
    EXPECT_FALSE(row(Permission::camera).button) << "camera never has a button, even when a feature needs it";
    EXPECT_TRUE(host->find(q::text("Camera")).parent().contains(q::containing("Used by ")))
        << "the display feature needs the camera";

    // An unfinished flow for the permission: the button resumes it.
    progress = setup->progress();
    // The flow is stored without being begun and is not a repair. Its presence alone turns this
    // card's button from "Repair…" into "Resume…", although the permission is still denied.
    progress.permissionFlow = quendalkit::PermissionFlow(Permission::inputMonitoring, false, false);
    setup->setProgress(progress);
    host->settle();
    EXPECT_EQ(row(Permission::inputMonitoring).button, std::optional<std::string>("Resume…"));
    EXPECT_TRUE(host->exists(q::button("Resume…")));
}

TEST_F(PermissionsPage, NoPasteRowBefore15_4AndASetUpHandsOverToTheAssistantThenRefreshes) {
    make(false);
    EXPECT_FALSE(host->exists("Paste from Other Apps"));
    auto& features = Shared::features();
    for (Feature f : quendalkit::allFeatures) features.setEnabled(f, f == Feature::windows);
    checker->states = {{Permission::accessibility, PermissionStatus::denied}};
    host->settle();
    EXPECT_TRUE(host->exists(q::button("Set up…")) || host->exists(q::button("Repair…")));
    checker->states[Permission::accessibility] = PermissionStatus::denied;
    host->press(q::button("Set up…"));
    // The page does not grant anything itself. Pressing the button stores a flow for that
    // permission in the controller's progress, and this is what the assistant continues from.
    EXPECT_TRUE(setup->progress().permissionFlow.has_value());
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::accessibility);
    // Changing the table does not tell the page, so the new grant has to be picked up by the
    // page's own delayed refresh.
    checker->states[Permission::accessibility] = PermissionStatus::granted;
    // 1.4 seconds is just short of the refresh and the further 0.2 makes 1.6, just past 1.5.
    // Reading the row settles the tree as well, and that must not bring the refresh forward.
    host->advance(1.4);
    EXPECT_NE(row(Permission::accessibility).symbol, "checkmark.circle.fill") << "not before 1.5 s";
    host->advance(0.2);
    EXPECT_EQ(row(Permission::accessibility).symbol, "checkmark.circle.fill");
}
