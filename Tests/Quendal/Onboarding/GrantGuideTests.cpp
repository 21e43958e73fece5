// The permission assistant's window over the shell's headless windows in virtual time: when it
// opens, where it stands, how it polls and what its close button does; and the whole app from
// the permissions page through the simulated System Settings and back.

#include <gtest/gtest.h>

#include "../HeadlessWindows.h"
#include "../ShellFixture.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
namespace q = viewkit::q;

namespace {

// A permission without an entry reads as unknown. The test and the controller share one table, so
// a state changed in mid-test is what the next read returns.
struct GrantTable final : quendalkit::PermissionChecking {
    std::map<Permission, PermissionStatus> states;
    int reads = 0;
    PermissionStatus status(Permission p) const override {
        ++const_cast<GrantTable*>(this)->reads;
        auto it = states.find(p);
        return it == states.end() ? PermissionStatus::unknown : it->second;
    }
};

// A controller over the shell with a table of grants, and a guide over headless windows whose
// anchor and System Settings window the test sets.
struct Guide : shelltest::ShellFixture {
    std::shared_ptr<GrantTable> grants = std::make_shared<GrantTable>();
    std::shared_ptr<SetupController> setup;
    std::shared_ptr<GrantGuide> guide;
    // Returned by beginGuide when a window opens, so it has to be set before present(). Empty
    // means there is no window to replace.
    std::optional<viewkit::Rect> anchor;
    // Read through a callback each time, so a test can move System Settings or take it away after
    // make().
    std::optional<viewkit::Rect> settings;
    // Starts without screens, which makes real and simulated coordinates the same; only the tests
    // with two screens fill it.
    ScreenMapping screens;
    // Calls of beginGuide, which should come once for each window opened and not for each show().
    int begins = 0;
    // The argument of each endPermissionGuide call, in order.
    std::vector<bool> ends;
    std::vector<std::string> opened;

    // The controller comes first and reaches the guide through callbacks that tolerate a missing
    // one; the guide is then made with the finished controller. Apart from the table of grants,
    // the callbacks read the fixture's fields when they run, so the tests steer them by assigning
    // those fields.
    void make() {
        configure();
        auto s = wiring::setupServices(*shellRun);
        s.checker = grants;
        s.shell.showWindow = [](std::optional<AppPage>, bool) {};
        s.shell.endPermissionGuide = [this](bool back) { ends.push_back(back); };
        s.places.openURL = [](const std::string&) {};
        s.places.prompt = [](Permission) {};
        s.guide.show = [this] {
            if (guide) guide->show();
        };
        s.guide.stop = [this] {
            if (guide) guide->stop();
        };
        s.guide.placeBesideSettingsOnce = [this] {
            if (guide) guide->placeBesideSettingsOnce();
        };
        setup = SetupController::make(std::move(s));
        GrantGuide::Services g;
        g.makeWindow = [this](WindowRequest r) { return windows.makeWindow(std::move(r)); };
        g.beginGuide = [this] {
            ++begins;
            return anchor;
        };
        g.settingsWindow = [this] { return settings; };
        g.screens = [this] { return screens; };
        g.visibleFrame = [this](viewkit::Point p) { return windows.visibleFrame(p); };
        g.openURL = [this](const std::string& url) { opened.push_back(url); };
        guide = GrantGuide::make(setup, std::move(g));
    }
    // Call it only while the guide is shown: a failed expectation doesn't stop the test, and the
    // pointer is dereferenced right after.
    shelltest::HeadlessWindow& window() {
        auto* w = dynamic_cast<shelltest::HeadlessWindow*>(guide->window());
        EXPECT_NE(w, nullptr);
        return *w;
    }
    void present(Permission p = Permission::accessibility) { setup->presentPermission(p, false, true, true); }
};

} // namespace

TEST_F(Guide, OpensOnlyForAnOpenFlowOnceAndPollsUntilStopped) {
    make();
    guide->show();
    EXPECT_FALSE(guide->shown()) << "no flow: nothing opens";
    // A copy: the edits take effect only when setProgress hands them back.
    auto progress = setup->progress();
    progress.permissionFlow = quendalkit::PermissionFlow(Permission::accessibility, false, true);
    progress.permissionFlow->suspended = true;
    setup->setProgress(progress);
    guide->show();
    EXPECT_FALSE(guide->shown()) << "a suspended flow: nothing opens";
    // Neither refused show() may reach beginGuide, since that would start the shell's side of a
    // guide that has no window.
    EXPECT_EQ(begins, 0);

    // Denied, so that no poll below finds the permission granted while the window is being timed.
    grants->states[Permission::accessibility] = PermissionStatus::denied;
    present();
    ASSERT_TRUE(guide->shown());
    EXPECT_EQ(window().request().title, "Norvane");
    EXPECT_EQ(begins, 1);
    // No anchor: centred on the screen (1440 by 875 below a 25-point bar).
    const auto f = window().frame();
    // The centre is 1440 / 2 = 720 across and 25 + 437.5 = 462.5 down: the bar counts as an offset
    // and not as part of the height.
    EXPECT_DOUBLE_EQ(f.minX() + f.width() / 2, 720);
    EXPECT_DOUBLE_EQ(f.minY() + f.height() / 2, 25 + 875.0 / 2);

    const std::size_t made = windows.made.size();
    guide->show();
    EXPECT_EQ(windows.made.size(), made) << "a second show makes no second window";
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(window().shows(), 2) << "it only comes forward";

    // 0.6 s is just short of the first poll and 0.7 s just past it. At 2.0 s three have run, which
    // fits polls at 0.65, 1.30 and 1.95 s; a second timer started by the second show() would have
    // added more.
    rt.advance(runtime::seconds(0.6));
    EXPECT_EQ(guide->polls(), 0);
    rt.advance(runtime::seconds(0.1));
    EXPECT_EQ(guide->polls(), 1) << "first poll 0.65 s after show";
    rt.advance(runtime::seconds(1.3));
    EXPECT_EQ(guide->polls(), 3) << "one poll, not two, for the second show";
    EXPECT_TRUE(window().host().exists(q::containing("Accessibility"))) << "the card for the flow";

    guide->stop();
    EXPECT_FALSE(guide->shown());
    // Long enough for several more polls, had the timer outlived the window.
    rt.advance(runtime::seconds(5));
    EXPECT_EQ(guide->polls(), 3) << "no poll after stop";
}

TEST_F(Guide, TakesTheFrameOfTheWindowItReplacesAndGrowsDownward) {
    make();
    // Set before presenting, because the guide asks for it as it opens. Its centre is 100 + 300 =
    // 400 across and 200 + 200 = 400 down.
    anchor = viewkit::Rect{{100, 200}, {600, 400}};
    present();
    ASSERT_TRUE(guide->shown());
    auto f = window().frame();
    EXPECT_DOUBLE_EQ(f.minX() + f.width() / 2, 400);
    EXPECT_DOUBLE_EQ(f.minY() + f.height() / 2, 400) << "centred on the anchor's centre";

    // The headless window reports this as the size its content wants; nothing moves until a fit is
    // asked for.
    window().fitting_ = viewkit::Size{400, 640};
    setup->objectChanged.emit(); // a change notice asks for a fit on the next turn
    // Still the old frame: the fit waits for the next turn of the runtime, which runUntilIdle()
    // then gives it.
    EXPECT_EQ(window().frame(), f);
    rt.runUntilIdle();
    const auto g = window().frame();
    EXPECT_EQ(g.size, (viewkit::Size{400, 640}));
    // y runs downward, so an unchanged minY with a new height means that the window grew at its
    // bottom edge.
    EXPECT_DOUBLE_EQ(g.minY(), f.minY()) << "the top edge stays";
    EXPECT_DOUBLE_EQ(g.minX(), f.minX());
}

TEST_F(Guide, PlacesBesideSystemSettingsOnceAfterTheLastRequest) {
    make();
    present();
    ASSERT_TRUE(guide->shown());
    // Placed by hand away from the expected spot, so that the move can be seen.
    window().frame_ = {{500, 300}, {400, 460}};
    settings = viewkit::Rect{{700, 100}, {600, 500}};
    guide->placeBesideSettingsOnce();
    rt.advance(runtime::seconds(0.4));
    // The second request restarts the wait. After the next 0.5 s the first request is 0.9 s old
    // and would have moved the window by now, had it still counted.
    guide->placeBesideSettingsOnce();
    rt.advance(runtime::seconds(0.5));
    EXPECT_EQ(window().frame().origin, (viewkit::Point{500, 300})) << "not yet: 0.6 s after the second call";
    rt.advance(runtime::seconds(0.1));
    // The left edge is Settings' left edge less a gap of 8 and the window's own width of 400: 700
    // - 8 - 400 = 292.
    EXPECT_EQ(window().frame().origin, (viewkit::Point{700 - 8 - 400, 100})) << "left of Settings, tops level";

    // Settings gone (not running, or no window on screen): the window stays.
    window().frame_ = {{10, 40}, {400, 460}};
    settings.reset();
    guide->placeBesideSettingsOnce();
    // Longer than the 0.6 s wait, so the placement has had its turn and found no window to stand
    // beside.
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(window().frame().origin, (viewkit::Point{10, 40}));

    struct Case {
        const char* what;
        viewkit::Rect settings;
        double x;
    };
    // The three cases against a width of 1440: 500 - 408 = 92 fits on the left; 100 - 408 is
    // negative, but the right side runs from 708 to 1108; with Settings from 200 to 1200 the right
    // side would end at 1608, so the window falls back to the left edge.
    const viewkit::Rect visible{{0, 25}, {1440, 875}};
    for (const Case& c : std::vector<Case>{
             {"room on the left", {{500, 100}, {600, 500}}, 500 - 8 - 400},
             {"no room on the left: right", {{100, 100}, {600, 500}}, 100 + 600 + 8},
             {"no room either side: the left edge", {{200, 100}, {1000, 500}}, 0},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(GrantGuide::besideSettings(c.settings, {400, 460}, visible).minX(), c.x);
    }
    // Settings low on the screen: the window keeps its height, ending at the screen's bottom.
    EXPECT_EQ(GrantGuide::besideSettings({{500, 500}, {600, 380}}, {400, 460}, visible),
              (viewkit::Rect{{92, 900 - 460}, {400, 460}}));
}

// The simulated desk's two screens shown side by side on one real 1440 by 900 screen, as
// layOutScreens places them.
ScreenMapping sideBySide() {
    // An entry gives a screen's simulated frame, the part of it that windows may use, and the area
    // of the real screen where it is drawn. Width and height scale separately: the first screen is
    // 720 / 1512 across and 900 / 982 down, the second 720 / 2560 and 900 / 1440.
    ScreenMapping map;
    map.screens.push_back({{{0, 0}, {1512, 982}}, {{0, 33}, {1512, 889}}, {{0, 0}, {720, 900}}});
    map.screens.push_back({{{1512, 0}, {2560, 1440}}, {{1512, 25}, {2560, 1415}}, {{720, 0}, {720, 900}}});
    return map;
}

TEST(GuideScreens, RectanglesCrossOverThroughTheScreenTheyStandOn) {
    const ScreenMapping map = sideBySide();
    struct Case {
        const char* what;
        viewkit::Rect real;
        viewkit::Rect simulated;
    };
    // A rectangle is converted whole, with the scale of the screen that holds most of it. The
    // third one has 20 of its 200 points on the first screen, yet all of it uses the second's
    // scale, so its left edge lands 20 * 2560 / 720, about 71 points, before that screen's own
    // left edge at 1512.
    for (const Case& c : std::vector<Case>{
             {"on the first screen", {{72, 90}, {360, 450}}, {{151.2, 98.2}, {756, 491}}},
             {"on the second screen", {{720, 450}, {360, 90}}, {{1512, 720}, {1280, 144}}},
             {"mostly on the second",
              {{700, 0}, {200, 100}},
              {{1512 - 20 * 2560.0 / 720, 0}, {200 * 2560.0 / 720, 160}}},
         }) {
        SCOPED_TRACE(c.what);
        const viewkit::Rect s = map.toSimulated(c.real);
        EXPECT_NEAR(s.minX(), c.simulated.minX(), 1e-9);
        EXPECT_NEAR(s.minY(), c.simulated.minY(), 1e-9);
        EXPECT_NEAR(s.width(), c.simulated.width(), 1e-9);
        EXPECT_NEAR(s.height(), c.simulated.height(), 1e-9);
        // The way back has to pick the same screen again, also for the rectangle that straddles
        // the border, or position and width would come back at the wrong scale.
        const viewkit::Rect back = map.toReal(s);
        EXPECT_NEAR(back.minX(), c.real.minX(), 1e-9);
        EXPECT_NEAR(back.width(), c.real.width(), 1e-9);
    }
    // The two lookups fall back differently: a rectangle off every screen goes to the nearest one,
    // a point to the first. Without any screens, conversion changes nothing and the point lookup
    // returns empty.
    EXPECT_EQ(map.realScreenFor({{2000, 100}, {10, 10}}), 1u) << "off every screen: the nearest";
    EXPECT_EQ(map.simulatedScreenAt({-50, -50}), 0u) << "off every screen: the primary";
    EXPECT_EQ(ScreenMapping{}.toReal({{5, 6}, {7, 8}}), (viewkit::Rect{{5, 6}, {7, 8}})) << "no screens: one space";
    EXPECT_FALSE(ScreenMapping{}.simulatedScreenAt({0, 0}));
}

TEST_F(Guide, PlacesOnTheSimulatedScreenAndComesBackOntoTheRealOne) {
    make();
    present();
    ASSERT_TRUE(guide->shown());
    window().frame_ = {{10, 40}, {400, 460}};
    // System Settings on the external screen, which shows at just over a quarter of its size.
    settings = viewkit::Rect{{3400, 200}, {660, 480}};
    screens = sideBySide();
    // settings and screens are both in place before this call. They are in different spaces:
    // settings is in simulated coordinates, the guide's own window in real ones.
    guide->placeBesideSettingsOnce();
    rt.advance(runtime::seconds(0.6));
    const viewkit::Rect f = window().frame();
    const double ratio = 720.0 / 2560;
    // The numbers: the ratio is 0.28125, so Settings' left edge at 3400 shows at 720 + 1888 *
    // 0.28125 = 1251. The gap of 8 shrinks to 2.25, which puts the assistant's right edge at
    // 1248.75.
    const double settingsLeft = 720 + (3400 - 1512) * ratio;
    EXPECT_NEAR(f.maxX(), settingsLeft - 8 * ratio, 1e-9) << "left of System Settings, the gap at the screen's scale";
    EXPECT_NEAR(f.minY(), 200 * 900.0 / 1440, 1e-9) << "tops level";
    // Only the position is scaled. Through the simulated screen the window counts as about 1422
    // points wide, but it has to come back at its real 400 by 460.
    EXPECT_NEAR(f.width(), 400, 1e-9) << "the window keeps its real size";
    EXPECT_NEAR(f.height(), 460, 1e-9);
}

TEST_F(Guide, BesideSystemSettingsOnTheRealScreenWhenItsSimulatedScreenIsTooNarrow) {
    make();
    present();
    ASSERT_TRUE(guide->shown());
    screens = sideBySide();
    struct Case {
        const char* what;
        viewkit::Rect shown; // System Settings on the real screen
        double x;            // where the assistant goes
        bool inFront;
    };
    // At the first screen's scale the 400-point window takes 840 of 1512 simulated points. In the
    // first case Settings takes 1386 of them, so neither side has room; on the real screen the
    // right side does, from 678 to 1078. In the second case the real right side would end at 1508,
    // past 1440, so the assistant goes to the left edge, over System Settings.
    for (const Case& c : std::vector<Case>{
             {"too narrow at the first screen's scale: right of it on the real screen",
              {{10, 40}, {660, 480}},
              10 + 660 + 8,
              false},
             {"too wide for the real screen too: over it, in front", {{100, 40}, {1000, 480}}, 0, true},
         }) {
        SCOPED_TRACE(c.what);
        window().frame_ = {{500, 300}, {400, 460}};
        // The cases are written in real coordinates, while the guide expects simulated ones; index
        // 0 picks the first screen for the conversion.
        settings = screens.toSimulated(c.shown, 0);
        // Coming to the front shows up as one more show() on the window, so the count is taken
        // before placement and compared after it.
        const int shows = window().shows();
        guide->placeBesideSettingsOnce();
        rt.advance(runtime::seconds(0.6));
        const viewkit::Rect f = window().frame();
        EXPECT_NEAR(f.minX(), c.x, 1e-6);
        EXPECT_NEAR(f.minY(), 40, 1e-6) << "tops level";
        EXPECT_EQ(window().shows() > shows, c.inFront);
    }
}

TEST_F(Guide, TheCloseButtonAsksTheControllerAndTheWindowGoesOnlyWhenItStops) {
    make();
    present();
    ASSERT_TRUE(guide->shown());
    // Stands for a click on the title bar's button. The window doesn't close itself: the request
    // goes to the controller, which suspends the flow and calls stop() on the guide.
    window().userClose();
    EXPECT_FALSE(guide->shown()) << "the controller put the flow aside and stopped the window";
    ASSERT_TRUE(setup->progress().permissionFlow);
    EXPECT_TRUE(setup->progress().permissionFlow->suspended);
    // One call with false: the guide ended without asking for the main window to return.
    EXPECT_EQ(ends, std::vector<bool>{false});
    const int polls = guide->polls();
    rt.advance(runtime::seconds(3));
    EXPECT_EQ(guide->polls(), polls);
}

// ---- the whole app

namespace {

// Uses the controller and services that the app itself wires up, where the fixture above builds
// its own, so the callbacks between shell, guide and simulated Mac are tested too.
struct GuideApp : shelltest::ShellFixture {
    SetupController& setup() { return Shared::setupController(); }
    // Searches from the newest window back, so a window made again under the same title wins over
    // the earlier one; null when no window has the title.
    shelltest::HeadlessWindow* made(const std::string& title) {
        for (auto it = windows.made.rbegin(); it != windows.made.rend(); ++it)
            if ((*it)->request().title == title) return *it;
        return nullptr;
    }
};

} // namespace

TEST_F(GuideApp, SetUpStepsAsideGrantsInSystemSettingsAndComesBackOnPermissions) {
    configure();
    auto& features = Shared::features();
    for (Feature f : quendalkit::allFeatures) features.setEnabled(f, f == Feature::windows);
    auto& db = *Shared::demoMac().permissions;
    // Set before the page is shown, so that the Accessibility row starts out denied and offers its
    // Set up button.
    db.set(platform::permissions::Grant::accessibility, platform::permissions::GrantState::denied);

    Shared::showWindow(AppPage::permissions(), true);
    auto& main = mainWindow();
    main.host().settle();
    // Climbs two levels from the label to its row, because the button has to be the one of this
    // row and not of another permission's.
    main.host().find(q::text("Accessibility")).parent().parent().find(q::button("Set up…")).press();
    rt.runUntilIdle();

    auto* assistant = made(GrantGuide::title);
    ASSERT_NE(assistant, nullptr) << "Set up… opened the assistant window";
    EXPECT_TRUE(assistant->isVisible());
    EXPECT_FALSE(main.isVisible()) << "the main window stepped aside";
    EXPECT_TRUE(Shared::inPermissionGuide());
    EXPECT_TRUE(Shared::regularActivation());
    // Looks the app up by its process id on every call, so it gives the current policy; empty if
    // the app isn't listed.
    auto ownPolicy = [] {
        auto& workspace = *Shared::demoMac().workspace;
        for (const auto& a : workspace.runningApplications())
            if (a.pid == workspace.ownPID()) return std::optional(a.activationPolicy);
        return std::optional<platform::workspace::ActivationPolicy>();
    };
    EXPECT_EQ(ownPolicy(), platform::workspace::ActivationPolicy::regular) << "the workspace lists the app in the Dock";

    auto& card = assistant->host();
    card.settle();
    card.press(q::button("Open System Settings"));
    rt.runUntilIdle();
    auto* settingsWindow = made(desk::SimulatedSystemSettings::windowTitle());
    ASSERT_NE(settingsWindow, nullptr) << "the settings link opened the simulated System Settings";
    EXPECT_TRUE(settingsWindow->isVisible());
    // Set while the placement asked for by the button press is still waiting out its 0.6 s, so the
    // assistant will be placed against this frame.
    settingsWindow->frame_ = {{700, 100}, {660, 480}};
    // The window server lists both real windows, System Settings' as its app's.
    namespace ax = platform::accessibility;
    const auto apps = Shared::demoMac().workspace->runningApplications();
    // Entries of terminated apps are passed over, so the process id used below belongs to the
    // running System Settings.
    const auto settingsApp = std::find_if(apps.begin(), apps.end(), [](const auto& a) {
        return !a.terminated && a.bundleIdentifier == desk::SimulatedSystemSettings::bundleIdentifier;
    });
    ASSERT_NE(settingsApp, apps.end());
    const auto listed = Shared::demoMac().windowServer->windowList();
    const auto settingsEntry = std::find_if(listed.begin(), listed.end(),
                                            [&](const ax::WindowInfo& w) { return w.ownerPID == settingsApp->pid; });
    ASSERT_NE(settingsEntry, listed.end());
    EXPECT_EQ(settingsEntry->bounds, (ax::Rect{700, 100, 660, 480}));
    EXPECT_EQ(settingsEntry->layer, 0);
    // The list runs from front to back, and only the assistant may stand ahead of System Settings.
    EXPECT_LE(settingsEntry - listed.begin(), 1) << "System Settings came to the front when it opened";
    const int own = Shared::demoMac().workspace->ownPID();
    std::vector<ax::WindowInfo> ours;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(ours),
                 [&](const ax::WindowInfo& w) { return w.ownerPID == own; });
    ASSERT_EQ(ours.size(), 1u) << "the main window stepped aside: only the assistant is on screen";
    const auto a = assistant->frame();
    // The window server has to report the same frame as the window itself, since frontWindowOf,
    // checked below, gets System Settings' frame from the simulated Mac.
    EXPECT_EQ(ours.front().bounds, (ax::Rect{a.minX(), a.minY(), a.width(), a.height()}));
    EXPECT_EQ(ours.front().layer, 0);
    rt.advance(runtime::seconds(0.6));
    EXPECT_DOUBLE_EQ(assistant->frame().maxX(), 700 - 8) << "the assistant stands left of System Settings";
    EXPECT_EQ(
        GrantGuide::frontWindowOf(wiring::onboardingMac(*shellRun), desk::SimulatedSystemSettings::bundleIdentifier),
        (viewkit::Rect{{700, 100}, {660, 480}}));

    // With System Settings' window closed the assistant stays where it is.
    settingsWindow->hide();
    assistant->frame_.origin = {20, 50};
    setup().guide().placeBesideSettingsOnce();
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(assistant->frame().origin, (viewkit::Point{20, 50}));
    EXPECT_FALSE(
        GrantGuide::frontWindowOf(wiring::onboardingMac(*shellRun), desk::SimulatedSystemSettings::bundleIdentifier));
    settingsWindow->show(true);

    auto& pane = settingsWindow->host();
    pane.settle();
    EXPECT_TRUE(pane.exists("Privacy & Security › Accessibility"));
    auto toggle = pane.find(q::role(viewkit::Role::toggle));
    EXPECT_FALSE(toggle.isOn());
    // Goes through the switch and not straight to the database, so the check below proves that the
    // simulated pane and the app share one privacy database.
    toggle.setOn(true);
    EXPECT_EQ(db.state(platform::permissions::Grant::accessibility), platform::permissions::GrantState::granted)
        << "the switch wrote the privacy database";

    // A little more than one polling interval, enough for the assistant to notice the grant
    // without being told.
    rt.advance(runtime::seconds(0.7));
    card.settle();
    EXPECT_TRUE(card.exists("Accessibility is ready."));
    card.press(q::button("Done"));
    rt.runUntilIdle();
    EXPECT_FALSE(assistant->isVisible()) << "the assistant window went with the flow";
    // Done removes the flow altogether, where the close button leaves it suspended.
    EXPECT_FALSE(setup().progress().permissionFlow);
    EXPECT_FALSE(Shared::inPermissionGuide());
    EXPECT_TRUE(main.isVisible()) << "Done brought the main window back";
    EXPECT_EQ(Shared::nav().page(), AppPage::permissions());
    main.host().settle();
    // Looks for the mark in Accessibility's own row, as a granted permission elsewhere on the page
    // could show the same image.
    EXPECT_EQ(main.host().find(q::text("Accessibility")).parent().parent().contains(q::image("checkmark.circle.fill")),
              true);

    // A guide put aside without returning leaves the app in the menu bar only.
    Shared::beginPermissionGuide();
    Shared::endPermissionGuide(false);
    EXPECT_FALSE(Shared::regularActivation());
    EXPECT_EQ(ownPolicy(), platform::workspace::ActivationPolicy::accessory);
}
