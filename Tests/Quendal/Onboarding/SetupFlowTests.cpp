// The setup as the whole app runs it on the demo desk: which engines the shell starts at each
// step, automatic switching held while a flow is open, a damaged onboarding.json, and the
// renewal after an update.

#include "../ShellFixture.h"

#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/MainBundle.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/TestHost.h"

#include <fstream>

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
using shelltest::ShellFixture;
namespace q = viewkit::q;

namespace {

struct SetupFlow : ShellFixture {
    std::map<Feature, bool> engines; // each engine's last switch

    SetupFlow() { completedSetup = false; }
    void recordEngines(std::initializer_list<Feature> features) {
        for (Feature f : features) Shared::setFeatureEngine(f, [this, f](bool on) { engines[f] = on; });
    }
    SetupController& setup() { return Shared::setupController(); }
    void at(SetupProgress p) { setup().setProgress(std::move(p)); }
    SetupProgress progressAt(SetupStep step, std::set<Feature> selected = {}) {
        SetupProgress p(step);
        p.selected = std::move(selected);
        p.build = AppVersion::built().build;
        return p;
    }
    viewkit::TestHost& window() {
        auto& h = mainWindow().host();
        h.settle();
        return h;
    }
};

} // namespace

// ---- which engines run

TEST_F(SetupFlow, NoEngineRunsBeforeOrderUpAndAFeatureAllowedLaterStartsAtOnce) {
    configure();
    recordEngines({Feature::windows, Feature::display});
    Shared::features().setEnabled({Feature::windows, Feature::display});
    Shared::launch();
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(engines, (std::map<Feature, bool>{{Feature::windows, false}, {Feature::display, false}}));
    for (SetupStep step : {SetupStep::recipe, SetupStep::permissions, SetupStep::taste}) {
        at(progressAt(step, {Feature::windows, Feature::display}));
        EXPECT_FALSE(engines[Feature::windows]) << quendalkit::title(step);
        EXPECT_FALSE(Shared::featureAllowed(Feature::windows));
    }
    // Reaching order-up starts both without a restart; a parked feature stops and stays off.
    at(progressAt(SetupStep::orderUp, {Feature::windows, Feature::display}));
    EXPECT_EQ(engines, (std::map<Feature, bool>{{Feature::windows, true}, {Feature::display, true}}));
    auto p = progressAt(SetupStep::complete, {Feature::windows, Feature::display});
    p.parked[Feature::windows] =
        TasteFinding{TasteResult::parked, {Permission::accessibility}, "Waiting for Accessibility."};
    at(p);
    EXPECT_FALSE(engines[Feature::windows]);
    EXPECT_TRUE(engines[Feature::display]);
    Shared::features().setEnabled(Feature::windows, false);
    Shared::features().setEnabled(Feature::windows, true);
    EXPECT_FALSE(engines[Feature::windows]) << "switching a parked feature on does not start it";
    // Resumed: it starts at once.
    p.parked.clear();
    at(p);
    EXPECT_TRUE(engines[Feature::windows]);
    Shared::quit();
}

TEST_F(SetupFlow, AStoredFlowNotSuspendedHoldsAutomaticSwitchingAndTheWindow) {
    completedSetup = true;
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(1));
    EXPECT_TRUE(setup().canAutoSwitch());
    EXPECT_FALSE(Shared::setupHasStepsToShow());
    auto p = setup().progress();
    p.permissionFlow = quendalkit::PermissionFlow(Permission::accessibility, false, true);
    at(p);
    EXPECT_FALSE(setup().canAutoSwitch());
    p.permissionFlow->suspended = true;
    at(p);
    EXPECT_TRUE(setup().canAutoSwitch());
    Shared::quit();
}

// ---- bad input

TEST_F(SetupFlow, ADamagedOnboardingFileIsSetAsideAndTheFirstRunStartsAtTheGearStep) {
    completedSetup = true;
    configure();
    Shared::launch();
    Shared::recipes().create("Studio", "music.mic", {"features"});
    Shared::features().setEnabled({Feature::clipboard});
    rt.advance(runtime::seconds(3));
    Shared::quit();
    std::ofstream(dir / "onboarding.json", std::ios::trunc) << "{\"step\": 6, \"build\": ";
    configure();
    Shared::launch();
    EXPECT_EQ(setup().step(), SetupStep::gear);
    EXPECT_TRUE(std::filesystem::exists(dir / "onboarding.json.bad"));
    ASSERT_EQ(Shared::recipes().recipes().size(), 1u);
    EXPECT_EQ(Shared::recipes().recipes()[0].name, "Studio");
    EXPECT_EQ(Shared::features().enabled(), std::set<Feature>{Feature::clipboard});
    rt.advance(runtime::seconds(1));
    ASSERT_NE(Shared::window(), nullptr);
    EXPECT_TRUE(window().exists(q::button("Scan my setup")));
    Shared::quit();
}

// ---- the renewal after an update

// Newer builds started one after another, as the app starts after an update, with the desk's
// monitor plugged in and answering, while the display registry is still settling when the check
// begins: its first scan just made, a reconfiguration of the monitor or of the built-in screen
// under way, the Mac waking, the monitor's cable pulled and put back. Every time the check after
// the update waits for the registry's current picture, finds the display working, and the
// drawer can say everything was checked.
TEST_F(SetupFlow, AfterEachUpdateTheAnsweringMonitorIsCheckedAsWorking) {
    namespace pd = platform::displays;
    namespace change = pd::change;
    struct Case {
        const char* name;
        std::function<void(pd::SimulatedDisplays&)> atLaunch;
    };
    const std::vector<Case> cases = {
        {"the first scan only", [](pd::SimulatedDisplays&) {}},
        {"the monitor's mode changed",
         [](pd::SimulatedDisplays& d) { d.reconfigure(pd::demo::externalID, change::setMode); }},
        {"the built-in screen moved",
         [](pd::SimulatedDisplays& d) { d.reconfigure(pd::demo::builtInID, change::moved); }},
        {"the Mac woke", [](pd::SimulatedDisplays& d) { d.systemDidWake(); }},
        {"the monitor's cable pulled and put back",
         [](pd::SimulatedDisplays& d) {
             const auto spec = d.spec(pd::demo::externalID);
             ASSERT_TRUE(spec);
             d.disconnect(pd::demo::externalID);
             d.connect(*spec);
         }},
        {"two reconfigurations in a row",
         [](pd::SimulatedDisplays& d) {
             d.reconfigure(pd::demo::externalID, change::setMode);
             d.reconfigure(pd::demo::externalID, change::setMain);
         }},
    };
    completedSetup = true;
    configure();
    Shared::launch();
    Shared::features().setEnabled({Feature::display});
    rt.advance(runtime::seconds(2));
    Shared::quit();
    int build = 2;
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", build " + std::to_string(build));
            appBundle.version = std::to_string(9000 + build++);
            configure();
            Shared::launch();
            EXPECT_TRUE(setup().auditing());
            c.atLaunch(*Shared::demoMac().displays);
            // The check's 6 s deadline, and some.
            rt.advance(runtime::seconds(6.5));
            EXPECT_FALSE(setup().auditing());
            const auto& p = setup().progress();
            ASSERT_TRUE(p.findings.contains(Feature::display));
            EXPECT_EQ(p.findings.at(Feature::display).detail, "The external display answered a brightness read.");
            EXPECT_EQ(p.findings.at(Feature::display).result, TasteResult::works);
            EXPECT_TRUE(p.updateOKUntil) << "Everything was checked";
            EXPECT_FALSE(p.updateCheckIncomplete);
            EXPECT_EQ(p.build, appBundle.version);
            Shared::quit();
        }
}

// Accessibility revoked, then a newer build starts: the check after the update parks Windows and
// Keys and mouse and shows the renewal; renewing the grant resumes both with their engines.
TEST_F(SetupFlow, AfterAnUpdateARevokedGrantIsRenewedAndItsFeaturesResume) {
    namespace pm = platform::permissions;
    completedSetup = true;
    configure();
    Shared::launch();
    // The grants live on the simulated Mac's disk, across the app's runs.
    auto mac = []() -> pm::SimulatedPermissions& { return *Shared::demoMac().permissions; };
    mac().set(pm::Grant::accessibility, pm::GrantState::granted);
    mac().set(pm::Grant::inputMonitoring, pm::GrantState::granted);
    Shared::features().setEnabled({Feature::windows, Feature::remap});
    rt.advance(runtime::seconds(2));
    EXPECT_TRUE(Shared::featureAllowed(Feature::windows));
    Shared::quit();

    // The next run is a newer build.
    appBundle.version = "9001";
    configure();
    mac().set(pm::Grant::accessibility, pm::GrantState::denied);
    recordEngines({Feature::windows, Feature::remap});
    Shared::launch();
    EXPECT_TRUE(setup().auditing());
    EXPECT_FALSE(setup().canAutoSwitch());
    rt.advance(runtime::seconds(7));
    EXPECT_FALSE(setup().auditing());
    EXPECT_TRUE(setup().renewalVisible());
    EXPECT_EQ(setup().parkedFeatures(), (std::vector<Feature>{Feature::windows, Feature::remap}));
    EXPECT_FALSE(engines[Feature::windows]);
    EXPECT_FALSE(engines[Feature::remap]);
    ASSERT_NE(Shared::window(), nullptr);
    auto& h = window();
    EXPECT_TRUE(h.exists("Paused: Windows, Keys and mouse"));
    EXPECT_TRUE(h.exists("FINISH SETUP"));
    ASSERT_TRUE(h.exists(q::button("Renew")) || h.exists(q::button("Continue")));

    // Renew: the assistant asks for Accessibility again; granted, both resume at once.
    rt.advance(runtime::seconds(1.1));
    Shared::showWindow(std::nullopt, true);
    window().press(q::button(h.exists(q::button("Renew")) ? "Renew" : "Continue"));
    ASSERT_TRUE(setup().progress().permissionFlow);
    EXPECT_EQ(setup().progress().permissionFlow->permission, Permission::accessibility);
    setup().continuePermissionAssistant();
    rt.advance(runtime::seconds(2));
    mac().set(pm::Grant::accessibility, pm::GrantState::granted);
    setup().pollPermissionAssistant();
    setup().finishPermissionAssistant();
    rt.advance(runtime::seconds(1));
    if (setup().renewalVisible() && window().exists(q::button("Continue"))) window().press(q::button("Continue"));
    rt.advance(runtime::seconds(20));
    EXPECT_TRUE(setup().parkedFeatures().empty());
    EXPECT_TRUE(engines[Feature::windows]);
    EXPECT_TRUE(engines[Feature::remap]);
    EXPECT_TRUE(Shared::featureAllowed(Feature::remap));
    Shared::quit();
}
