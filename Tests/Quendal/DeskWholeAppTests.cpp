// The app on the demo desk, driven from the desk window as a person drives the simulated Mac:
// its mouse's buttons and the Logitech controls pressed there reach the app through the event
// system and HID++ as real presses do, and what a window action does shows on the desk's
// drawing of the screens.
#include "ShellFixture.h"

#include "InputCore/Rule.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Query.h"

#include <algorithm>

using namespace shell;
namespace q = viewkit::q;
namespace ax = platform::accessibility;

namespace {

// The app running with keys and mouse, windows and the clipboard on, and the desk window open.
struct DeskApp : shelltest::ShellFixture {
    shelltest::HeadlessWindow* deskWindow = nullptr;

    void start() {
        using platform::permissions::Grant;
        configure();
        Shared::launch();
        for (Grant g : {Grant::accessibility, Grant::inputMonitoring})
            Shared::world().permissions->set(g, platform::permissions::GrantState::granted);
        for (auto f : {quendalkit::Feature::remap, quendalkit::Feature::windows, quendalkit::Feature::clipboard})
            Shared::features().setEnabled(f, true);
        rt.advance(runtime::seconds(3));
        ASSERT_EQ(Shared::input().status.get(), input::InputController::Status::running);
        ASSERT_EQ(Shared::input().logiDevices.get().size(), 2u);
        Shared::showDesk();
        rt.runUntilIdle();
        deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        ASSERT_NE(deskWindow, nullptr);
        // An earlier test of this process may have left another app in front, or moved windows.
        putWindowsBack();
        desk().find(q::picker("In front")).pick("Quillpad");
    }
    static void putWindowsBack() {
        auto server = ax::sharedWindowServer();
        for (const auto& app : ax::demo::deskApps()) {
            if (app.enhancedUserInterface) continue; // it would not take the writes
            for (const auto& running : platform::workspace::sharedWorkspace()->runningApplications()) {
                if (running.bundleIdentifier != app.bundleIdentifier || running.terminated) continue;
                for (const auto& w : server->windowList({false, false})) {
                    if (w.ownerPID != running.pid) continue;
                    for (const auto& spec : app.windows) {
                        if (spec.title != w.name) continue;
                        const ax::AXElement element{running.pid, w.number, 0};
                        server->setAttributeValue(element, ax::attribute::size, ax::Size{spec.frame.width, spec.frame.height});
                        server->setAttributeValue(element, ax::attribute::position, ax::Point{spec.frame.x, spec.frame.y});
                    }
                }
            }
        }
    }
    ~DeskApp() override {
        if (Shared::desk()) Shared::quit();
        // The simulated Mac outlives the test: it is left as the next test expects to find it.
        putWindowsBack();
        if (auto ws = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(platform::workspace::sharedWorkspace()))
            ws->activate(std::string(ax::demo::editorBundle), "Quillpad");
    }
    viewkit::TestHost& desk() {
        deskWindow->host().settle();
        return deskWindow->host();
    }
    // A click on the desk, and the time the app takes to answer it (the desk reads again each second).
    void click(const viewkit::Query& query) {
        desk().press(query);
        rt.advance(runtime::seconds(1.5));
        desk().settle();
    }
    viewkit::TestHost& page() { return mainWindow().host(); }
    std::vector<std::string> delivered() {
        auto events = std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
        std::vector<std::string> lines;
        for (const auto& e : events->delivered()) lines.push_back(desk::DeskModel::describe(e));
        return lines;
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

using DeskWholeApp = DeskApp;

}  // namespace

// The starter rules of the back and forward buttons, on the desk's mouse: the tap takes button 3
// and the front app gets Back, as ⌘[ for Quillpad, which has no Back menu item, and as its
// History menu's Back item for Ferrow.
TEST_F(DeskWholeApp, TheMouseBackButtonOnTheDeskGivesTheStarterRulesBack) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    const auto& rules = Shared::input().settings.get().rules;
    ASSERT_TRUE(std::any_of(rules.begin(), rules.end(), [](const inputcore::Rule& r) {
        return r.trigger == inputcore::Trigger::mouse(3) && r.tap == inputcore::Output::command("common.back");
    })) << "the starter's back button rule";

    const auto before = delivered();
    click(q::label("Press Back on MX Master 3S"));
    const auto after = delivered();
    EXPECT_EQ(count(after, "Key down  [ · code 33 · ⌘") - count(before, "Key down  [ · code 33 · ⌘"), 1u)
        << ::testing::PrintToString(after);
    EXPECT_EQ(count(after, "Button 3 down"), count(before, "Button 3 down")) << "the rule took the button itself";
    EXPECT_TRUE(desk().exists(q::text("Back button on MX Master 3S: not diverted, so the mouse sent button 3 to the Mac.")));

    // Ferrow in front: its menu item is pressed, and the desk says so.
    desk().find(q::picker("In front")).pick("Ferrow");
    auto server = ax::sharedWindowServer();
    server->clearPresses();
    click(q::label("Press Back on MX Master 3S"));
    const auto ferrow = platform::workspace::sharedWorkspace()->frontmostApplication();
    ASSERT_TRUE(ferrow);
    EXPECT_EQ(server->presses(), (std::vector<ax::SimulatedWindowServer::Press>{{ferrow->pid, {"History", "Back"}}}));
    EXPECT_TRUE(desk().exists(q::text("Last menu item an app pressed: Ferrow \u203A History \u203A Back")));
}

// "Learn a button" on the keys page, then a control pressed on the desk's mouse: the desk shows
// every control taken over while the app learns, the press goes over HID++ and the editor opens
// on a rule for that control.
TEST_F(DeskWholeApp, LearnAButtonLearnsAControlPressedOnTheDesk) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    auto& c = Shared::input();
    Shared::showWindow(AppPage::remap(), true);
    rt.advance(runtime::seconds(0.1));
    page().press(q::button("Learn a button"));
    rt.advance(runtime::seconds(1.5));
    EXPECT_TRUE(desk().exists(q::text("Taken over by an app (diverted): Middle, Back, Forward, Gesture, SmartShift, DPI switch.")));

    click(q::label("Press Gesture on MX Master 3S"));
    EXPECT_FALSE(c.learningLogitech.get());
    ASSERT_TRUE(c.ruleToEdit.get().has_value()) << "the editor opens on the learnt button";
    EXPECT_EQ(c.ruleToEdit.get()->trigger, inputcore::Trigger::logi(platform::hid::demo::gestureButton));
    EXPECT_TRUE(desk().exists(q::text("Gesture button on MX Master 3S: diverted, so the mouse reported it over HID++ to the app that took it over.")));
    page().settle();
    page().press(q::button("Save"));
    rt.advance(runtime::seconds(1.5));
    // Only the rule's control stays taken over.
    EXPECT_TRUE(desk().exists(q::text("Taken over by an app (diverted): Gesture.")));
}

// The Middle click row's Assign menu given "Window › Left half", then the desk's middle button:
// Quillpad's window takes the left half of the built-in screen, and the desk draws it there.
// A click on Ferrow's window on the desk brings it to the front, and the next press moves that
// one, on the external monitor.
TEST_F(DeskWholeApp, AWindowActionFromTheDeskMovesTheWindowTheDeskDraws) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    Shared::showWindow(AppPage::remap(), true);
    rt.advance(runtime::seconds(0.1));
    page().find(q::label("Assign Middle click")).choose("Norvane", "Window", "Left half");
    rt.advance(runtime::seconds(0.5));

    const auto screens = ax::demo::deskScreens();
    std::vector<desk::ScreenRow> rows;
    for (const auto& s : screens) rows.push_back({s.displayID, s.name, s.frame, s.visibleFrame});
    const double k = desk::DeskView::screensScale(rows);
    ASSERT_GT(k, 0);
    auto drawn = [&](const std::string& label) { return desk().find(q::label(label)).frame(); };
    const auto quillpad = drawn("Quillpad \u2014 Desk notes.txt");
    EXPECT_NEAR(quillpad.size.width, 820 * k, 0.5);
    EXPECT_NEAR(quillpad.size.height, 560 * k, 0.5);
    EXPECT_TRUE(desk().exists(q::text("In front: Quillpad \u2014 Desk notes.txt")));

    click(q::label("Press Middle on MX Master 3S"));
    const auto left = screens[0].visibleFrame;
    const auto moved = drawn("Quillpad \u2014 Desk notes.txt");
    EXPECT_NEAR(moved.size.width, left.width / 2 * k, 0.5);
    EXPECT_NEAR(moved.size.height, left.height * k, 0.5);
    EXPECT_NEAR(moved.minX() - quillpad.minX(), (left.x - 180) * k, 0.5);
    EXPECT_NEAR(moved.minY() - quillpad.minY(), (left.y - 140) * k, 0.5);
    EXPECT_TRUE(desk().exists(q::text("0, 33 \u00B7 756 \u00D7 889")));

    // Ferrow's front window, clicked on the desk, comes to the front and moves next.
    const auto ferrow = drawn("Ferrow \u2014 Ferrow \u2014 Start page");
    click(q::label("Ferrow \u2014 Ferrow \u2014 Start page"));
    EXPECT_TRUE(desk().exists(q::text("In front: Ferrow \u2014 Ferrow \u2014 Start page")));
    click(q::label("Press Middle on MX Master 3S"));
    const auto external = screens[1].visibleFrame;
    const auto ferrowMoved = drawn("Ferrow \u2014 Ferrow \u2014 Start page");
    EXPECT_NEAR(ferrowMoved.size.width, external.width / 2 * k, 0.5);
    EXPECT_NEAR(ferrowMoved.minX() - ferrow.minX(), (external.x - 1800) * k, 0.5);
    EXPECT_EQ(drawn("Quillpad \u2014 Desk notes.txt"), moved) << "Quillpad's window stays where it went";
}
