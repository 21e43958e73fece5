// The setup window and the drawer's setup card, headless over the demo desk: the rail and the
// section for each step, the snapshot mode, each section's rows, labels and buttons, the skip
// question, the gear report's sends, the renewal's faces and the drawer card's wording.

#include <gtest/gtest.h>

#include "../ShellFixture.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Onboarding/GearReportView.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/SetupDrawerSummary.h"
#include "Quendal/Onboarding/SetupView.h"
#include "Quendal/Onboarding/WelcomeView.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/MainWindowView.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/FitReport.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "Runtime/Runtime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

#include <cstdlib>

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
namespace q = viewkit::q;

namespace {

// Answers the controller from a map the test fills, in place of the platform's own checker. A
// permission with no entry reads as denied, so a test has to list each grant it wants reported as
// granted or not determined.
struct SetupWindowGrants final : quendalkit::PermissionChecking {
    std::map<Permission, PermissionStatus> states;
    PermissionStatus status(Permission p) const override {
        auto it = states.find(p);
        return it == states.end() ? PermissionStatus::denied : it->second;
    }
};

// The controller runs on the shell's real services except for the few that make() replaces, and a
// headless host draws SetupView over it. Tests put a state in with at(), or press buttons, and
// then read both the controller and the drawn tree. Members are destroyed in reverse order, so the
// host goes before the controller its view refers to.
struct SetupWindow : shelltest::ShellFixture {
    // Shared with the controller, so a test can change `states` at any time. The same object is
    // handed over again by each make(), so states set earlier carry over. A change shows up once
    // refreshGrants() has run.
    std::shared_ptr<SetupWindowGrants> checker = std::make_shared<SetupWindowGrants>();
    std::shared_ptr<SetupController> setup;
    std::unique_ptr<viewkit::TestHost> host;
    std::vector<std::pair<Permission, bool>> presented; // each assistant start, with its repair flag
    bool keyWindow = true;

    SetupWindow() { completedSetup = false; }

    // May be called several times in one test, each time with other environment variables. The
    // order matters: the shell is configured first, the services are taken from that run and
    // partly replaced, the controller begins its launch, and the host is built last over the
    // finished controller.
    void make(std::map<std::string, std::string> vars = {}) {
        host.reset(); // it shows the controller made before
        configure(std::move(vars));
        auto s = wiring::setupServices(*shellRun);
        s.checker = checker;
        // With the guide, the window, the links and the system prompt all doing nothing, pressing
        // a permission button changes the controller's progress and leaves nothing on screen
        // outside the host.
        s.guide.show = [] {};
        s.guide.stop = [] {};
        s.guide.placeBesideSettingsOnce = [] {};
        s.shell.showWindow = [](std::optional<AppPage>, bool) {};
        s.shell.endPermissionGuide = [](bool) {};
        // Reads the field when it is called, not when make() runs, so a test can take the key
        // window away and give it back without building a new controller.
        s.shell.windowKeyAndAppActive = [this] { return keyWindow; };
        s.places.openURL = [](const std::string&) {};
        s.places.prompt = [](Permission) {};
        setup = SetupController::make(std::move(s));
        setup->beginLaunch();
        host = std::make_unique<viewkit::TestHost>(rt, viewkit::make<SetupView>(*setup), viewkit::Size{900, 700});
        // The view looks these objects up in its environment, so they are set before the first
        // settle. They belong to the host, and a test that builds another host has to set them
        // again.
        host->environmentObject(Shared::features()).environmentObject(Shared::nav());
        host->settle();
    }
    // Settles after the change so that checks on the host see the new progress. Takes its argument
    // by value, so the caller's copy stays usable for later edits or comparisons.
    void at(SetupProgress p) {
        setup->setProgress(std::move(p));
        host->settle();
    }
    // Stamps the progress with the running build, so that it reads as written by this build and
    // not as left over from before an update.
    SetupProgress progressAt(SetupStep step, std::set<Feature> selected = {}) {
        SetupProgress p(step);
        p.selected = std::move(selected);
        p.build = AppVersion::built().build;
        return p;
    }
    // The chip of the row titled `title`, or "" when no row has one of the known chips.
    std::string chip(const std::string& title) {
        host->settle();
        // The first entry found in the row wins. \"On\" stands before \"On, not working\", so this
        // relies on q::text matching a whole text: a partial match would report \"On\" for a
        // feature that is not working.
        static const std::vector<std::string> chips{
            "Now",    "Next",          "On",     "Skipped", "Works",          "On, not working",
            "Parked", "Needs a check", "Trying", "Paused",  "Needs renewing", "Needs access"};
        // A title can be on screen more than once, for example in a row and again elsewhere. Each
        // match is tried in drawing order, and one whose grandparent holds no known chip is passed
        // over.
        for (const auto& n : host->findAll(q::text(title))) {
            auto row = n.parent().parent();
            for (const auto& c : chips)
                if (row.contains(q::text(c))) return c;
        }
        return "";
    }
    // Takes the last node with this title, so the title must be on screen: back() needs at least
    // one match. In the column the title is the first text and the detail the second; a column
    // with the title alone gives an empty string.
    std::string detail(const std::string& title) {
        auto column = host->findAll(q::text(title)).back().parent();
        auto texts = column.findAll(q::kind(viewkit::Kind::text));
        return texts.size() > 1 ? texts[1].text() : "";
    }
    // Builds a new view over the same controller, so that the test can call the methods that pick
    // sections and labels directly. The answers come from the controller's state, not from the
    // instance the host has drawn.
    SetupView view() { return SetupView(*setup); }
    // The problem card that explains `detail` (the row above shows the same sentence).
    viewkit::NodeRef problem(const std::string& detail) { return host->findAll(q::text(detail)).back().parent(); }
};

} // namespace

// ---- the frame

TEST_F(SetupWindow, TheRailAndTheSectionFollowTheStepTheParkedFeaturesAndTheRenewal) {
    using S = SetupView::Section;
    using R = SetupView::RailStatus;
    // No check runs in the background: the renewal's checks only mark that they started.
    make({{"QUENDAL_NO_START", "1"}});
    Shared::features().setEnabled({Feature::windows, Feature::clipboard});
    const TasteFinding waiting{
        TasteResult::parked, {Permission::accessibility}, "Waiting for Accessibility. Your settings are kept."};
    // One state of the setup and what it must look like. The rail lists gear, recipe, permissions
    // and taste in that order.
    struct Case {
        SetupStep step;
        bool parked;
        int renewal; // 0 none, 1 shown, 2 its checks started
        S section;
        std::array<R, 4> rail;
        const char* label;
    };
    // A parked feature turns the permissions entry to paused, but not while permissions is itself
    // the current step: the fourth case keeps it current, the fifth, one step later, shows it
    // paused. At order-up no entry is current. With the step complete, a renewal brings the rail
    // back, first with permissions as current and then, once its checks start, with taste.
    const std::vector<Case> cases{
        {SetupStep::gear, false, 0, S::gear, {R::current, R::toDo, R::toDo, R::toDo}, "SETUP"},
        {SetupStep::recipe, false, 0, S::recipe, {R::done, R::current, R::toDo, R::toDo}, "SETUP"},
        {SetupStep::permissions, false, 0, S::grants, {R::done, R::done, R::current, R::toDo}, "SETUP"},
        {SetupStep::permissions, true, 0, S::grants, {R::done, R::done, R::current, R::toDo}, "SETUP"},
        {SetupStep::taste, true, 0, S::taste, {R::done, R::done, R::paused, R::current}, "SETUP"},
        {SetupStep::orderUp, false, 0, S::orderUp, {R::done, R::done, R::done, R::done}, "SETUP"},
        {SetupStep::orderUp, true, 0, S::orderUp, {R::done, R::done, R::paused, R::done}, "SETUP"},
        {SetupStep::complete, false, 0, S::none, {R::done, R::done, R::done, R::done}, "SETUP"},
        {SetupStep::complete, true, 1, S::renewal, {R::done, R::done, R::current, R::toDo}, "FINISH SETUP"},
        {SetupStep::complete, true, 2, S::taste, {R::done, R::done, R::paused, R::current}, "FINISH SETUP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        auto p = progressAt(c.step, {Feature::windows, Feature::clipboard});
        if (c.parked) p.parked[Feature::windows] = waiting;
        at(p);
        // All cases run on one controller, so a renewal that is already showing, such as the one
        // left by the case before, is ended before this case opens its own.
        if (setup->renewalVisible()) setup->finishTaste();
        // The value 2 builds on 1: the renewal has to be opened by continueParked() before
        // showTaste() can move it on to its checks, so both calls run for the last case.
        if (c.renewal >= 1) setup->continueParked();
        if (c.renewal == 2) setup->showTaste();
        host->settle();
        const SetupView v = view();
        EXPECT_EQ(v.section(), c.section);
        const std::array<SetupStep, 4> rows{SetupStep::gear, SetupStep::recipe, SetupStep::permissions,
                                            SetupStep::taste};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(v.railStatus(rows[i]), c.rail[i]) << quendalkit::title(rows[i]);
        EXPECT_TRUE(host->exists(c.label));
        // The filled circle marks the current entry, so its count must equal the number of
        // R::current values in the case's rail: none at order-up or when complete without a
        // renewal, otherwise one.
        EXPECT_EQ(host->count(q::image("circle.inset.filled")),
                  c.step == SetupStep::orderUp || (c.step == SetupStep::complete && !c.renewal) ? 0u : 1u);
    }
}

TEST_F(SetupWindow, SnapshotModeDrawsTheColumnWithoutItsScrollView) {
    make();
    EXPECT_EQ(host->count(q::role(viewkit::Role::scrollView)), 1u);
    // The empty value is tried as well because the presence of the variable turns the mode on,
    // whatever it holds.
    for (const char* value : {"", "/tmp/shot.png"}) {
        SCOPED_TRACE(value);
        make({{"KVT_SNAPSHOT", value}}); // a snapshot run
        at(progressAt(SetupStep::gear));
        EXPECT_EQ(host->count(q::role(viewkit::Role::scrollView)), 0u);
        EXPECT_TRUE(host->exists("Scan my setup"));
    }
    // Built again without the variable, the scroll view is back, so the mode belongs to one run
    // and does not leak into the next.
    make();
    at(progressAt(SetupStep::recipe));
    EXPECT_EQ(host->count(q::role(viewkit::Role::scrollView)), 1u);
    EXPECT_TRUE(host->exists("Recipe")) << "the recipe step without a scan: an empty column, the rail still drawn";
    EXPECT_FALSE(host->exists(q::containing("Proposed recipe")));
}

// ---- gear and recipe

TEST_F(SetupWindow, AScanListsTheGearThenTheRecipeSwitchesAndTheGrantSummaryFollowThePlan) {
    make();
    host->press(q::button("Scan my setup"));
    // The scan is under way until time is advanced below, and both buttons are disabled meanwhile,
    // so neither a second scan nor setting up by hand can start on top of it.
    EXPECT_FALSE(host->find(q::button("Looking…")).isEnabled());
    EXPECT_FALSE(host->find(q::button("Set up by hand")).isEnabled());
    host->advance(5);
    ASSERT_TRUE(setup->progress().scan);
    EXPECT_TRUE(host->exists("Found on this Mac"));
    // Worked out from the stored scan, so the expectations follow whatever gear the demo desk has
    // instead of repeating its names here.
    const auto plan = quendalkit::StarterRecipes::plan(*setup->progress().scan, true);
    ASSERT_FALSE(plan.gear.empty());
    for (const auto& note : plan.gear) EXPECT_TRUE(host->exists(q::text(note.name))) << note.name;
    // Rows have a divider between them but none after the last. With three pieces of gear that is
    // 2, and the two fixed ones make 4.
    EXPECT_EQ(host->count(q::role(viewkit::Role::divider)), plan.gear.size() - 1 + 2)
        << "between rows, plus the rail's and the one over the buttons";
    EXPECT_TRUE(host->find(q::button("Scan again")).isEnabled());

    host->press(q::button("See the proposed setup"));
    EXPECT_TRUE(host->exists("Proposed recipe: " + plan.name));
    auto toggles = host->findAll(q::role(viewkit::Role::toggle));
    // One switch for each line of the plan, in the plan's order. The lookup by index further down
    // depends on both.
    ASSERT_EQ(toggles.size(), plan.lines.size());
    // The union of the grants that the proposed features need, so a grant shared by two features
    // counts once. It is worked out anew at each call because proposed() changes with the
    // switches.
    const auto needs = [&] {
        std::set<Permission> all;
        for (const auto& [f, p] : setup->proposed()) all.insert(p.begin(), p.end());
        return all;
    };
    // Switching every line off leaves no grant to ask for; each line back on adds its own.
    for (auto& t : toggles) t.setOn(false);
    host->settle();
    EXPECT_TRUE(setup->progress().accepted.empty());
    EXPECT_TRUE(host->exists("This setup needs no grants"));
    // Takes for granted that the plan for the demo desk has a line for Windows, since the result
    // of the search is dereferenced directly.
    const auto& windowsLine =
        *std::ranges::find_if(plan.lines, [](const auto& l) { return l.feature == Feature::windows; });
    // The position of the line in the plan is also the position of its switch: a line at index 2
    // belongs to the third switch. The switches are looked up again because the view has been
    // settled since the first lookup.
    host->findAll(q::role(viewkit::Role::toggle))[std::ranges::find(plan.lines, windowsLine) - plan.lines.begin()]
        .setOn(true);
    host->settle();
    EXPECT_TRUE(setup->progress().accepted.contains(windowsLine.id));
    // Windows needs a single grant, which is what brings out the singular wording checked next.
    // With all the lines on, the plural is checked with the count from needs().
    ASSERT_EQ(needs().size(), 1u);
    EXPECT_TRUE(host->exists("This setup needs 1 grant"));
    EXPECT_TRUE(host->exists(quendalkit::TasteTest::names(needs())));
    for (auto& t : host->findAll(q::role(viewkit::Role::toggle))) t.setOn(true);
    host->settle();
    EXPECT_TRUE(host->exists("This setup needs " + std::to_string(needs().size()) + " grants"));

    host->press(q::button("Apply " + plan.name + " and continue"));
    host->settle();
    EXPECT_EQ(setup->step(), SetupStep::permissions);
}

TEST_F(SetupWindow, SetUpByHandAndNotNowSwitchEveryFeatureOffAndEndOnTheFeaturesPage) {
    for (const char* button : {"Set up by hand", "Not now"}) {
        SCOPED_TRACE(button);
        make();
        // Two features start out enabled, so the empty set expected below proves that the press
        // switched them off.
        Shared::features().setEnabled({Feature::windows, Feature::audio});
        // \"Not now\" belongs to the proposed recipe, which needs a finished scan, while \"Set up
        // by hand\" is already there on the first step.
        if (std::string(button) == "Not now") {
            host->press(q::button("Scan my setup"));
            host->advance(5);
            host->press(q::button("See the proposed setup"));
        }
        host->press(q::button(button));
        EXPECT_TRUE(Shared::features().enabled().empty());
        EXPECT_EQ(setup->step(), SetupStep::complete);
        EXPECT_EQ(Shared::nav().page(), AppPage::features());
        // Taken down from the outside in: the host shows the controller, and the controller uses
        // the shell. The stored progress is deleted too, or the second round could start from the
        // completed setup that the first one left.
        host.reset();
        setup.reset();
        Shared::reset();
        std::filesystem::remove(dir / "onboarding.json");
    }
}

// ---- permissions

TEST_F(SetupWindow, TheDueGrantAsksOneAtATimeAndNotNowSkipsOnlyWhenConfirmed) {
    make();
    // Two different reasons for a missing grant: one was never asked for, the other was refused.
    // Both count as due.
    checker->states = {{Permission::accessibility, PermissionStatus::notDetermined},
                       {Permission::inputMonitoring, PermissionStatus::denied}};
    Shared::features().setEnabled({Feature::windows, Feature::remap});
    at(progressAt(SetupStep::permissions, {Feature::windows, Feature::remap}));
    // Progress alone does not tell the controller about grants; it reads the checker again here.
    // The same call is needed after each later change to `states`.
    setup->refreshGrants();
    host->settle();
    const auto grants = setup->grants();
    ASSERT_EQ(grants, (std::vector<Permission>{Permission::accessibility, Permission::inputMonitoring}));
    EXPECT_TRUE(host->exists("Grant 1 of 2"));
    EXPECT_TRUE(host->exists(std::string(quendalkit::why(Permission::accessibility))));
    EXPECT_EQ(chip("Accessibility"), "Now");
    EXPECT_EQ(chip("Input Monitoring"), "Next");
    EXPECT_EQ(detail("Accessibility"), "Used by Windows, Keys and mouse");
    EXPECT_FALSE(host->exists("Press Quit & Reopen when macOS asks. Norvane comes back to this step."))
        << "the hint of another grant";

    // The main button hands over to the assistant, which the button then resumes.
    host->press(q::button("Set up…"));
    // The press stores an open flow for this grant in the progress. That stored flow is what turns
    // the button to \"Resume…\", and it does so for its own grant alone, as the check for Input
    // Monitoring shows.
    ASSERT_TRUE(setup->progress().permissionFlow);
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::accessibility);
    host->settle();
    EXPECT_TRUE(host->exists(q::button("Resume…")));
    EXPECT_EQ(view().grantAction(Permission::inputMonitoring), "Set up…") << "a flow for another grant does not count";

    // Granted: the next one is due, with its hint.
    checker->states[Permission::accessibility] = PermissionStatus::granted;
    // Drops the flow by hand, as if the assistant had ended, so that the controller can go on to
    // the next grant.
    auto p = setup->progress();
    p.permissionFlow.reset();
    at(p);
    setup->refreshGrants();
    host->settle();
    EXPECT_EQ(chip("Accessibility"), "On");
    EXPECT_EQ(chip("Input Monitoring"), "Now");
    // The total still counts the grant already given, so the second of two reads \"2 of 2\" and
    // not \"1 of 1\".
    EXPECT_TRUE(host->exists("Grant 2 of 2"));
    EXPECT_TRUE(host->exists("Press Quit & Reopen when macOS asks. Norvane comes back to this step."));

    // "Not now" asks first; "Go back" leaves the grant due.
    host->press(q::button("Not now"));
    ASSERT_TRUE(host->hasAlert());
    EXPECT_EQ(host->alert().messageText, "Skip Input Monitoring?");
    EXPECT_EQ(host->alert().informativeText, "The features that use this grant stay off. Your settings are kept.");
    // The button names the features that skipping this grant would park. Windows is not among them
    // because it needs Accessibility, which is granted by now.
    EXPECT_EQ(host->alertButtons(), (std::vector<std::string>{"Park Keys and mouse", "Go back"}));
    host->answerAlert("Go back");
    host->settle();
    EXPECT_FALSE(host->hasAlert());
    EXPECT_TRUE(setup->progress().skipped.empty());
    EXPECT_EQ(setup->currentGrant(), Permission::inputMonitoring);

    host->press(q::button("Not now"));
    host->answerAlert("Park Keys and mouse");
    host->settle();
    // Confirming does two things together: the grant is recorded as skipped, and the feature that
    // needs it is parked. With one grant given and the other skipped nothing is due any more, so
    // the section says the permissions are ready.
    EXPECT_TRUE(setup->progress().skipped.contains(Permission::inputMonitoring));
    EXPECT_TRUE(setup->progress().parked.contains(Feature::remap));
    EXPECT_EQ(chip("Input Monitoring"), "Skipped");
    EXPECT_TRUE(host->exists("Permissions are ready"));
    EXPECT_FALSE(host->exists(q::button("Not now")));
    EXPECT_FALSE(host->exists("Press Quit & Reopen when macOS asks. Norvane comes back to this step."));
    // Leads straight to order-up. The checks of the taste step are optional and are passed over
    // unless showTaste() opens them.
    host->press(q::button("Continue"));
    EXPECT_EQ(setup->step(), SetupStep::orderUp);
}

TEST_F(SetupWindow, AStaleGrantRepairsOnlyWhileAResetIsLeftAndAGrantNoFeatureUsesIsSkippedPlainly) {
    make({{"QUENDAL_NO_START", "1"}});
    Shared::features().setEnabled({Feature::windows});
    auto p = progressAt(SetupStep::complete);
    // Sets up a renewal already under way in which Windows was found not working because of
    // Accessibility. The checker then reports that same grant as given. A grant that is on while
    // its feature fails is treated as stale, and the button offers a repair where it would
    // otherwise offer the set-up.
    p.renewal = {Feature::windows};
    p.renewalStarted = true;
    p.parked[Feature::windows] =
        TasteFinding{TasteResult::notWorking, {Permission::accessibility}, "Windows could not move a window."};
    at(p);
    checker->states[Permission::accessibility] = PermissionStatus::granted;
    setup->continueParked(std::set<Feature>{Feature::windows});
    setup->refreshGrants();
    host->settle();
    EXPECT_EQ(view().grantAction(Permission::accessibility), "Repair…");
    // The label lists the active features that use the grant. Camera has none here, so it falls
    // back to plain wording instead of naming nothing.
    EXPECT_EQ(view().skipLabel(Permission::camera), "Skip grant") << "no active feature uses it";
    EXPECT_EQ(view().skipLabel(Permission::accessibility), "Park Windows");
    // No reset left: the same label, the assistant starts without the repair flag.
    auto spent = setup->progress();
    // Two attempts use up the resets for a grant, so canReset() turns false. The label comes from
    // the grant being stale and not from the resets left, which is why it stays the same.
    spent.resetAttempts[Permission::accessibility] = 2;
    at(spent);
    EXPECT_FALSE(setup->canReset(Permission::accessibility));
    EXPECT_EQ(view().grantAction(Permission::accessibility), "Repair…");
}

// ---- optional checks and order up

TEST_F(SetupWindow, ProblemCardsOfferTheOneLikelyFixAndRunChecksOnlyWhileSomethingIsUnchecked) {
    make({{"QUENDAL_NO_START", "1"}});
    Shared::features().setEnabled({Feature::display, Feature::windows, Feature::clipboard, Feature::remap});
    checker->states = {{Permission::accessibility, PermissionStatus::granted},
                       {Permission::inputMonitoring, PermissionStatus::denied}};
    auto p =
        progressAt(SetupStep::permissions, {Feature::display, Feature::windows, Feature::clipboard, Feature::remap});
    // Each feature stands for a different state of a check: Windows failed although its grant is
    // given, Keys and mouse is unchecked with its grant refused, the clipboard names no grant at
    // all, and the display has no finding. The cards and chips below follow from these
    // differences.
    p.findings[Feature::windows] = {
        TasteResult::notWorking, {Permission::accessibility}, "Windows could not move a window."};
    p.findings[Feature::remap] = {
        TasteResult::needsCheck, {Permission::inputMonitoring}, "Keys and mouse heard no key."};
    p.findings[Feature::clipboard] = {TasteResult::needsCheck, {}, "The clipboard saw nothing."};
    at(p);
    setup->refreshGrants();
    setup->showTaste();
    host->settle();
    EXPECT_TRUE(host->exists("Diagnostic results won’t block you from using Norvane"));

    // A failed check and an unfinished one have chips of their own. A feature without a finding is
    // simply still waiting for its turn, and it is also what keeps \"Run checks\" on offer.
    EXPECT_EQ(chip("Windows"), "On, not working");
    EXPECT_EQ(chip("Keys and mouse"), "Needs a check");
    EXPECT_EQ(chip("External displays"), "Next");
    // Granted accessibility: try again; a check naming a grant: check it; none named: try again.
    EXPECT_TRUE(problem("Windows could not move a window.").contains(q::button("Try once more")));
    EXPECT_TRUE(problem("Keys and mouse heard no key.").contains(q::button("Check Input Monitoring")));
    EXPECT_TRUE(problem("The clipboard saw nothing.").contains(q::button("Copy diagnostics")));
    EXPECT_TRUE(host->exists(q::button("Run checks"))) << "the display has no finding yet";
    problem("The clipboard saw nothing.").find(q::button("Copy diagnostics")).press();
    // An empty pasteboard gives an empty string here, in which the search finds nothing, so a copy
    // that never happened fails the check instead of throwing.
    EXPECT_NE(Shared::demoMac().pasteboard->string().value_or("").find("Norvane"), std::string::npos);
    EXPECT_TRUE(problem("The clipboard saw nothing.").contains(q::button("Copied")));
    EXPECT_TRUE(problem("Windows could not move a window.").contains(q::button("Copy diagnostics")))
        << "only the card pressed says so";
    // The tenth of a second on top takes the clock clearly past the moment at which the label
    // changes back.
    host->advance(SetupView::copiedShownSeconds + 0.1);
    EXPECT_TRUE(problem("The clipboard saw nothing.").contains(q::button("Copy diagnostics")))
        << "a moment later it offers the copy again";

    // Not granted and resettable: repair.
    checker->states[Permission::accessibility] = PermissionStatus::denied;
    // The finding for Windows is unchanged; the refreshed grant alone changes what its card
    // offers, from another try to repairing the permission.
    setup->refreshGrants();
    host->settle();
    EXPECT_TRUE(problem("Windows could not move a window.").contains(q::button("Repair permission")));

    // Parking takes the card away; the row shows the parked entry.
    host->press(q::button("Park Keys and mouse"));
    host->settle();
    EXPECT_FALSE(host->exists("Keys and mouse heard no key."));
    EXPECT_EQ(chip("Keys and mouse"), "Parked");

    auto all = setup->progress();
    // Once the display has a finding and Keys and mouse is parked, no feature is left without a
    // result, so the button to run the checks goes away.
    all.findings[Feature::display] = {TasteResult::works, {}, "The display answered."};
    at(all);
    EXPECT_FALSE(host->exists(q::button("Run checks")));
    host->press(q::button("Continue"));
    EXPECT_EQ(setup->step(), SetupStep::orderUp);
    host->settle();
    EXPECT_TRUE(host->exists("Your recipe is on, and Norvane lives in the menu bar"));
    // The same parked feature is worded differently by step: \"Parked\" in the checks, \"Paused\"
    // at order-up. Windows reads \"On\" in spite of its failed check, because results of the
    // checks do not hold a feature back.
    EXPECT_EQ(chip("Keys and mouse"), "Paused");
    EXPECT_EQ(chip("Windows"), "On");
    EXPECT_TRUE(host->exists("Finish setup any time from the menu bar or the parked feature’s page."));
    host->press(q::button("Help the next person with this gear?"));
    EXPECT_TRUE(host->exists(q::button("Open Recipes"))) << "no scan stored: the three buttons stay";
    host->press(q::button("Open Recipes"));
    EXPECT_EQ(setup->step(), SetupStep::complete);
    EXPECT_EQ(Shared::nav().page(), AppPage::recipes());
}

// ---- the gear report

namespace {
// A report sender with answers set in advance. It keeps each body it is given, waits a second and
// then returns the answer for that send. A send beyond the end of the list counts as failed.
struct ReportSends {
    std::vector<bool> answers;
    std::vector<std::string> bodies;
    runtime::Task<bool> operator()(std::string body) {
        bodies.push_back(std::move(body));
        // The number of this send is fixed before the coroutine sleeps, so a second send that
        // starts meanwhile cannot change which answer this one gets.
        const std::size_t n = bodies.size();
        // The wait leaves the card in its sending state until the test advances the clock, which
        // lets the disabled button be checked.
        co_await runtime::sleepFor(runtime::seconds(1));
        // With the answers {false, true}, the first send has n = 1 and returns answers[0], false;
        // the second returns answers[1], true; a third would have 3 <= 2 fail and return false.
        co_return n <= answers.size() && answers[n - 1];
    }
};
} // namespace

TEST_F(SetupWindow, TheReportCardFailsThenSendsOnARetryAndOpensRecipes) {
    make();
    host->press(q::button("Scan my setup"));
    host->advance(5);
    // Held by a shared pointer because the test and the lambda in the view's environment both use
    // it. The coroutine works on this object after its wait, so it must outlive each send.
    auto sender = std::make_shared<ReportSends>();
    sender->answers = {false, true};
    // The sender has to come in through the view's environment, so a new host takes the place of
    // the one from make(). The controller stays the same and keeps the scan that the report is
    // made of.
    host = std::make_unique<viewkit::TestHost>(
        rt, viewkit::make<SetupView>(*setup).environment(fitReportSendKey, FitReportSend([sender](std::string b) {
                                                             return (*sender)(std::move(b));
                                                         })),
        viewkit::Size{900, 900});
    host->environmentObject(Shared::features()).environmentObject(Shared::nav());
    // This copy is kept for the rest of the test: its scan and accepted lines give the expected
    // report after the view has moved on.
    auto p = setup->progress();
    p.step = SetupStep::orderUp;
    p.recipeName = "Desk";
    at(p);
    EXPECT_TRUE(host->exists("Desk is on, and Norvane lives in the menu bar"));
    host->press(q::button("Help the next person with this gear?"));
    EXPECT_TRUE(host->exists("Optional. This is everything Norvane would send."));
    const auto plan = quendalkit::StarterRecipes::plan(*p.scan, true);
    EXPECT_TRUE(host->exists(quendalkit::FitReport::text(AppVersion::built().version, *p.scan, plan, p.accepted)));
    EXPECT_TRUE(sender->bodies.empty()) << "nothing is sent before the press";

    host->press(q::button("Send report"));
    // Just the sending is blocked while the report is on its way. The text can still be copied.
    EXPECT_FALSE(host->find(q::button("Sending…")).isEnabled());
    EXPECT_TRUE(host->find(q::button("Copy")).isEnabled());
    host->advance(1);
    EXPECT_TRUE(host->exists("The report could not be sent"));
    host->press(q::button("Copy"));
    EXPECT_TRUE(host->exists(q::button("Copied")));
    EXPECT_EQ(Shared::demoMac().pasteboard->string(), std::optional<std::string>(quendalkit::FitReport::text(
                                                          AppVersion::built().version, *p.scan, plan, p.accepted)));
    host->press(q::button("Send report"));
    host->advance(1);
    EXPECT_TRUE(host->exists("Sent. Thank you"));
    EXPECT_FALSE(host->exists("The report could not be sent"));
    EXPECT_FALSE(host->exists(q::button("Send report")));
    EXPECT_FALSE(host->exists(q::button("Copied")));
    // Stops the test unless there were two sends, which the index on the next check depends on.
    // The failed press and the retry each sent a whole report.
    ASSERT_EQ(sender->bodies.size(), 2u);
    // What goes out is the JSON form, while the card and the pasteboard have the readable text.
    // Both are made from the same version, scan, plan and accepted lines.
    EXPECT_EQ(sender->bodies[1], *quendalkit::FitReport::json(AppVersion::built().version, *p.scan, plan, p.accepted));
    host->press(q::button("Open Recipes"));
    EXPECT_EQ(setup->step(), SetupStep::complete);
    EXPECT_EQ(Shared::nav().page(), AppPage::recipes());
}

// ---- the renewal

TEST_F(SetupWindow, TheRenewalsTitleChipsAndButtonsFollowTheGrantsLeftAndThePendingChecks) {
    make({{"QUENDAL_NO_START", "1"}});
    Shared::features().setEnabled({Feature::windows, Feature::remap, Feature::clipboard});
    struct Case {
        std::map<Feature, TasteFinding> parked;
        const char* title;
        const char* primary;
        std::map<std::string, std::string> chips;
    };
    const TasteFinding ax{TasteResult::notWorking, {Permission::accessibility}, "Accessibility is off for Norvane."};
    const TasteFinding im{TasteResult::needsCheck, {Permission::inputMonitoring}, "Keys and mouse need a check."};
    const TasteFinding none{TasteResult::notWorking, {}, "The clipboard saw nothing."};
    // The title counts grants and not features: two features waiting for Accessibility still give
    // \"Renew 1 grant\". One finding that merely needs a check changes the title and turns
    // \"Renew\" into \"Continue\", even next to a grant that does need renewing. A finding without
    // any grant leaves just \"Finish setup\" and no rows.
    const std::vector<Case> cases{
        {{{Feature::windows, ax}}, "Renew 1 grant", "Renew", {{"Accessibility", "Needs renewing"}}},
        {{{Feature::windows, ax}, {Feature::remap, ax}},
         "Renew 1 grant",
         "Renew",
         {{"Accessibility", "Needs renewing"}}},
        {{{Feature::windows, ax}, {Feature::remap, im}},
         "Check permissions after the update",
         "Continue",
         {{"Accessibility", "Needs renewing"}, {"Input Monitoring", "Needs a check"}}},
        {{{Feature::clipboard, none}}, "Finish setup", "Continue", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto p = progressAt(SetupStep::complete);
        p.parked = c.parked;
        at(p);
        setup->continueParked();
        host->settle();
        EXPECT_EQ(view().section(), SetupView::Section::renewal);
        ASSERT_TRUE(host->exists(c.title));
        std::vector<Feature> paused;
        // The map is ordered by feature, so the names are joined in that order, whatever order the
        // case lists them in.
        for (const auto& [f, finding] : c.parked) paused.push_back(f);
        std::string subtitle = "Paused: ";
        for (std::size_t i = 0; i < paused.size(); ++i)
            subtitle += (i ? ", " : "") + std::string(quendalkit::shortTitle(paused[i]));
        EXPECT_TRUE(host->exists(subtitle));
        for (const auto& [title, shown] : c.chips) EXPECT_EQ(chip(title), shown) << title;
        EXPECT_TRUE(host->exists(q::button(c.primary)));
        EXPECT_TRUE(host->exists(q::button("Later")));
    }
    // "Later" hides the renewal and opens the permissions page.
    host->press(q::button("Later"));
    EXPECT_FALSE(setup->renewalVisible());
    EXPECT_EQ(Shared::nav().page(), AppPage::permissions());
    // A press that lands while the renewal comes up, or off the key window, does nothing.
    auto p = progressAt(SetupStep::complete);
    p.parked = {{Feature::windows, ax}};
    at(p);
    setup->continueParked();
    host->settle();
    // The controller asks for the key window at the moment of the press. The first press leaves
    // the renewal not started; the same button works as soon as the window is key again, which
    // shows that the press was ignored and not used up.
    keyWindow = false;
    host->press(q::button("Renew"));
    EXPECT_FALSE(setup->progress().renewalStarted);
    keyWindow = true;
    host->press(q::button("Renew"));
    host->settle();
    EXPECT_TRUE(setup->progress().renewalStarted);
    EXPECT_EQ(view().section(), SetupView::Section::grants);
}

// ---- the drawer card and the quick-view notes

TEST_F(SetupWindow, TheDrawerCardSaysWhereTheSetupStandsAndOffersLaterOnlyWhileComplete) {
    make({{"QUENDAL_NO_START", "1"}});
    Shared::features().setEnabled({Feature::windows});
    // A second host over the same controller, next to the one from make(). at() settles just the
    // fixture's host, so the drawer has to be settled separately before each look at it.
    viewkit::TestHost drawer(rt, viewkit::make<SetupDrawerSummary>(*setup), viewkit::Size{380, 560});
    struct Case {
        SetupStep step;
        bool granted, taste;
        const char* title;
        const char* primary;
    };
    const std::vector<Case> cases{
        {SetupStep::gear, false, false, "Finish setup", "Open setup window"},
        {SetupStep::recipe, false, false, "Finish setup", "Open setup window"},
        {SetupStep::permissions, false, false, "Finish permissions", "Set up Accessibility…"},
        {SetupStep::permissions, true, false, "Permissions are ready", "Continue"},
        {SetupStep::permissions, false, true, "Optional checks finished", "Continue"},
        {SetupStep::orderUp, true, false, "Your setup is ready", "Open Recipes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Ends the checks that an earlier case may have opened, since the controller is shared by
        // all the cases and its checks would colour the next title.
        setup->finishTaste();
        checker->states[Permission::accessibility] = c.granted ? PermissionStatus::granted : PermissionStatus::denied;
        // The features are chosen when the recipe is applied.
        const bool chosen = c.step != SetupStep::gear && c.step != SetupStep::recipe;
        at(progressAt(c.step, chosen ? std::set<Feature>{Feature::windows} : std::set<Feature>{}));
        // Comes after at() because the checks open on top of the permissions step that the case
        // has just set.
        if (c.taste) setup->showTaste();
        setup->refreshGrants();
        drawer.settle();
        EXPECT_TRUE(drawer.exists(c.title));
        EXPECT_TRUE(drawer.exists(q::button(c.primary)));
        EXPECT_FALSE(drawer.exists(q::button("Later")));
        if (c.step == SetupStep::permissions) {
            // Follows the grant itself, so the case with the optional checks open still shows
            // \"Needs access\" beneath its title.
            EXPECT_TRUE(drawer.exists(c.granted ? "On" : "Needs access"));
        }
    }
    // The checks' wording wins even while a grant is missing; the button stops them.
    at(progressAt(SetupStep::permissions, {Feature::windows}));
    checker->states[Permission::accessibility] = PermissionStatus::denied;
    setup->showTaste();
    drawer.settle();
    EXPECT_TRUE(drawer.exists("Optional checks finished")) << "no run goes on with QUENDAL_NO_START";
    drawer.press(q::button("Continue"));
    // Continuing from the checks reaches order-up although Accessibility is still refused: a
    // missing grant does not keep the setup from being finished.
    EXPECT_EQ(setup->step(), SetupStep::orderUp);
    drawer.settle();
    drawer.press(q::button("Open Recipes"));
    EXPECT_EQ(setup->step(), SetupStep::complete);
    EXPECT_EQ(Shared::nav().page(), AppPage::recipes());

    // The renewal after an update: "Later" puts it off.
    auto p = progressAt(SetupStep::complete);
    // The step is complete here, so the setup itself is done and what the card shows comes from
    // the parked feature. This is the state in which \"Later\" is offered.
    p.parked[Feature::windows] = {
        TasteResult::notWorking, {Permission::accessibility}, "Accessibility is off for Norvane."};
    at(p);
    setup->continueParked();
    drawer.settle();
    EXPECT_TRUE(drawer.exists(q::button("Later")));
    drawer.press(q::button("Later"));
    EXPECT_FALSE(setup->renewalVisible());
}

// The note that the check after an update found everything working wears the good mark; a
// blocked grant and an unfinished check wear the warning mark.
TEST_F(SetupWindow, TheUpdateCheckThatFoundEverythingWorkingIsDrawnAsGoodNews) {
    make({{"QUENDAL_NO_START", "1"}});
    // Taken from the runtime's clock and passed in, so the limits below are set relative to one
    // fixed moment: 60 seconds ahead is still valid, one second back has run out.
    const support::Date now{runtime::clock().now()};
    auto p = progressAt(SetupStep::complete);
    p.updateOKUntil = support::Date{now.seconds + 60};
    at(p);
    const std::string good = "Updated to 2.4. Everything was checked and still works.";
    // The set of enabled features is empty, so no note about a blocked grant can join the one
    // under test.
    auto notes = MainWindowView::quickViewNoteItems(*setup, {}, now, "2.4");
    ASSERT_EQ(notes, (std::vector<MainWindowView::QuickViewNote>{{good, true}}));
    viewkit::TestHost drawn(rt, MainWindowView::quickViewNoteList(notes), viewkit::Size{380, 200});
    drawn.settle();
    EXPECT_TRUE(drawn.exists(good));
    EXPECT_TRUE(drawn.exists(q::image("checkmark.circle")));
    EXPECT_FALSE(drawn.exists(q::image("exclamationmark.circle")));

    // The good note is dropped by its time running out, not by clearing the field. The incomplete
    // flag then brings the warning in its place, so there is still a single note.
    p.updateOKUntil = support::Date{now.seconds - 1};
    p.updateCheckIncomplete = true;
    at(p);
    notes = MainWindowView::quickViewNoteItems(*setup, {}, now, "2.4");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(notes[0].good);
    viewkit::TestHost warned(rt, MainWindowView::quickViewNoteList(notes), viewkit::Size{380, 200});
    warned.settle();
    EXPECT_TRUE(warned.exists(q::image("exclamationmark.circle")));
    EXPECT_FALSE(warned.exists(q::image("checkmark.circle")));
}

TEST_F(SetupWindow, TheQuickViewNotesNameBlockedAndParkedGrantsAndTheCheckAfterAnUpdate) {
    make({{"QUENDAL_NO_START", "1"}});
    const std::set<Feature> enabled{Feature::windows, Feature::remap};
    Shared::features().setEnabled(enabled);
    // A grant that was never asked for is reported as off, just like a refused one. Input
    // Monitoring is granted and therefore not mentioned.
    checker->states = {{Permission::accessibility, PermissionStatus::notDetermined},
                       {Permission::inputMonitoring, PermissionStatus::granted}};
    setup->refreshGrants();
    const support::Date now{runtime::clock().now()};
    auto notes = [&] { return MainWindowView::quickViewNotes(*setup, enabled, now, "2.4"); };
    EXPECT_EQ(notes(), (std::vector<std::string>{"Accessibility is off for Norvane"}));
    // The notes go by the set passed in and not by the feature store, where both features are
    // still enabled.
    EXPECT_TRUE(MainWindowView::quickViewNotes(*setup, {}, now, "2.4").empty()) << "no enabled feature needs it";

    checker->states[Permission::accessibility] = PermissionStatus::granted;
    setup->refreshGrants();
    auto p = progressAt(SetupStep::complete);
    p.parked[Feature::remap] = {TasteResult::parked, {Permission::inputMonitoring}, "Waiting for Input Monitoring."};
    p.updateOKUntil = support::Date{now.seconds + 60};
    at(p);
    // Here both grants are given, so the first note comes from the parked entry alone. It stands
    // before the one about the update, and the two can show together.
    EXPECT_EQ(notes(), (std::vector<std::string>{"Finish setup · Input Monitoring",
                                                 "Updated to 2.4. Everything was checked and still works."}));
    p.parked.clear();
    p.updateOKUntil = support::Date{now.seconds - 1};
    p.updateCheckIncomplete = true;
    at(p);
    EXPECT_EQ(notes(),
              (std::vector<std::string>{"Updated to 2.4. The check could not finish; features started as before."}));
}
