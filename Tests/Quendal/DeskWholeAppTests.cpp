// The app on the demo desk, driven from the desk window as a person drives the simulated Mac:
// its mouse's buttons and the Logitech controls pressed there reach the app through the event
// system and HID++ as real presses do, and what a window action does shows on the desk's
// drawing of the screens. Keys clicked on the desk's keyboard go through the Mac's one event
// path (the taps, the hot keys, the key panel, the front app), and what the app does with them
// shows on the desk.
#include "ShellFixture.h"

#include "InputCore/KeyLabel.h"
#include "InputCore/Rule.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

#include <algorithm>
#include <sstream>

using namespace shell;
using namespace seams;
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
            Shared::demoMac().permissions->set(g, platform::permissions::GrantState::granted);
        for (auto f : {quendalkit::Feature::remap, quendalkit::Feature::windows, quendalkit::Feature::clipboard})
            Shared::features().setEnabled(f, true);
        rt.advance(runtime::seconds(3));
        ASSERT_EQ(Shared::input().status.get(), input::InputController::Status::running);
        ASSERT_EQ(Shared::input().logiDevices.get().size(), 2u);
        Shared::showDesk();
        rt.runUntilIdle();
        deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        ASSERT_NE(deskWindow, nullptr);
        desk().find(q::picker("In front")).pick("Quillpad");
    }
    ~DeskApp() override {
        if (Shared::desk()) Shared::quit();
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
        auto events =
            std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
        std::vector<std::string> lines;
        for (const auto& e : events->delivered()) lines.push_back(desk::DeskModel::describe(e));
        return lines;
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // A click on a key of the desk's keyboard.
    void key(std::uint16_t keyCode) { click(q::label(inputcore::KeyLabel::name(keyCode))); }
    // The desk's "Delivered to apps" list, each event with where it went.
    std::vector<std::string> deskLines() {
        std::vector<std::string> out;
        std::istringstream lines(desk().text());
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("Key ") || line.starts_with("Flags ")) out.push_back(line);
        return out;
    }
    void clearDeskLines() {
        if (desk().find(q::button("Clear")).isEnabled()) desk().press(q::button("Clear"));
    }
    // The clipboard picker on screen, drawn.
    shelltest::HeadlessWindow* picker() {
        for (auto* w : windows.made)
            if (w->request().title == "Clipboard" && w->isVisible()) {
                w->host().render();
                return w;
            }
        return nullptr;
    }
    ax::Rect frontWindowFrame() {
        auto& world = Shared::demoMac();
        auto front = world.workspace->frontmostApplication();
        if (!front) return {};
        auto window = world.windowServer->focusedWindow(front->pid);
        return window ? world.windowServer->frame(front->pid, *window).value_or(ax::Rect{}) : ax::Rect{};
    }
    // What typing made of the front app's window, as the desk shows it.
    std::string frontText(const std::string& app) {
        const std::string label = app + "’s text";
        return desk().exists(q::label(label)) ? desk().find(q::label(label)).text() : std::string();
    }
};

constexpr std::uint16_t leftControl = 59, leftOption = 58, leftCommand = 55, keyV = 9, returnKey = 36, leftArrow = 123,
                        rightArrow = 124, f5 = 96;

using DeskWholeApp = DeskApp;

} // namespace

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
    EXPECT_TRUE(
        desk().exists(q::text("Back button on MX Master 3S: not diverted, so the mouse sent button 3 to the Mac.")));

    // Ferrow in front: its menu item is pressed, and the desk says so.
    desk().find(q::picker("In front")).pick("Ferrow");
    auto server = Shared::demoMac().windowServer;
    server->clearPresses();
    click(q::label("Press Back on MX Master 3S"));
    const auto ferrow = Shared::demoMac().workspace->frontmostApplication();
    ASSERT_TRUE(ferrow);
    EXPECT_EQ(server->presses(), (std::vector<ax::SimulatedWindowServer::Press>{{ferrow->pid, {"History", "Back"}}}));
    EXPECT_TRUE(desk().exists(q::text("Last menu item an app pressed: Ferrow › History › Back")));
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
    EXPECT_TRUE(desk().exists(
        q::text("Taken over by an app (diverted): Middle, Back, Forward, Gesture, SmartShift, DPI switch.")));

    click(q::label("Press Gesture on MX Master 3S"));
    EXPECT_FALSE(c.learningLogitech.get());
    ASSERT_TRUE(c.ruleToEdit.get().has_value()) << "the editor opens on the learnt button";
    EXPECT_EQ(c.ruleToEdit.get()->trigger, inputcore::Trigger::logi(platform::hid::demo::gestureButton));
    EXPECT_TRUE(desk().exists(q::text("Gesture button on MX Master 3S: diverted, so the mouse reported it over HID++ "
                                      "to the app that took it over.")));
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
    const auto quillpad = drawn("Quillpad — Desk notes.txt");
    EXPECT_NEAR(quillpad.size.width, 820 * k, 0.5);
    EXPECT_NEAR(quillpad.size.height, 560 * k, 0.5);
    EXPECT_TRUE(desk().exists(q::text("In front: Quillpad — Desk notes.txt")));

    click(q::label("Press Middle on MX Master 3S"));
    const auto left = screens[0].visibleFrame;
    const auto moved = drawn("Quillpad — Desk notes.txt");
    EXPECT_NEAR(moved.size.width, left.width / 2 * k, 0.5);
    EXPECT_NEAR(moved.size.height, left.height * k, 0.5);
    EXPECT_NEAR(moved.minX() - quillpad.minX(), (left.x - 180) * k, 0.5);
    EXPECT_NEAR(moved.minY() - quillpad.minY(), (left.y - 140) * k, 0.5);
    EXPECT_TRUE(desk().exists(q::text("0, 33 · 756 × 889")));

    // Ferrow's front window, clicked on the desk, comes to the front and moves next.
    const auto ferrow = drawn("Ferrow — Ferrow — Start page");
    click(q::label("Ferrow — Ferrow — Start page"));
    EXPECT_TRUE(desk().exists(q::text("In front: Ferrow — Ferrow — Start page")));
    click(q::label("Press Middle on MX Master 3S"));
    const auto external = screens[1].visibleFrame;
    const auto ferrowMoved = drawn("Ferrow — Ferrow — Start page");
    EXPECT_NEAR(ferrowMoved.size.width, external.width / 2 * k, 0.5);
    EXPECT_NEAR(ferrowMoved.minX() - ferrow.minX(), (external.x - 1800) * k, 0.5);
    EXPECT_EQ(drawn("Quillpad — Desk notes.txt"), moved) << "Quillpad's window stays where it went";
}

// ⌃⌘V clicked on the desk reaches the clipboard's hot key (not Quillpad), the picker opens and
// takes the desk's keys as the key window; Return pastes: ⌘V goes through the event system into
// Quillpad, whose text gets the clip, and the desk lists both.
TEST_F(DeskWholeApp, ThePickerHotKeyTypedOnTheDeskPastesTheClipIntoTheFrontApp) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Shared::clipboard().active());
    // The copies of other apps are read with the paste grant.
    Shared::demoMac().permissions->set(platform::permissions::Grant::pasteboard,
                                       platform::permissions::GrantState::granted);
    desk().find(q::textField("Text to copy")).type("Lunch at noon");
    click(q::button("Copy Text")); // the watcher takes the copy in
    ASSERT_GE(Shared::clipboard().itemCount(), 1);
    const std::string before = frontText("Quillpad");

    clearDeskLines();
    key(leftControl);
    key(leftCommand);
    key(keyV);
    EXPECT_NE(picker(), nullptr) << "the hot key typed on the desk opens the picker";
    const auto lines = deskLines();
    EXPECT_TRUE(
        std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l == "Key down  V · code 9 · ⌃⌘"; }))
        << "⌃⌘V went to the hot key, not to Quillpad: " << ::testing::PrintToString(lines);
    EXPECT_EQ(frontText("Quillpad"), before);

    key(leftCommand);
    key(leftControl);
    key(returnKey);
    EXPECT_EQ(picker(), nullptr) << "choosing closes the picker";
    const auto after = deskLines();
    EXPECT_NE(std::find(after.begin(), after.end(), "Key down  V · code 9 · ⌘"), after.end())
        << ::testing::PrintToString(after);
    EXPECT_NE(std::find(after.begin(), after.end(), std::string("Key down  ↩ · code 36  → Norvane")), after.end())
        << "Return went to the picker: " << ::testing::PrintToString(after);
    EXPECT_EQ(frontText("Quillpad"), before + "Lunch at noon") << "the paste reached Quillpad, and Return did not";
}

// A window shortcut clicked on the desk (⌃⌥→, then ⌃⌥←) moves Quillpad's window, as the
// window server's accessibility state holds its frame.
TEST_F(DeskWholeApp, AWindowShortcutTypedOnTheDeskMovesTheFrontWindow) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    const auto screen = ax::demo::deskScreens().front().visibleFrame;
    key(leftControl);
    key(leftOption);
    key(rightArrow);
    EXPECT_EQ(frontWindowFrame(), (ax::Rect{screen.x + screen.width / 2, screen.y, screen.width / 2, screen.height}));
    key(leftArrow);
    EXPECT_EQ(frontWindowFrame(), (ax::Rect{screen.x, screen.y, screen.width / 2, screen.height}));
    const auto lines = deskLines();
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Key down  ←"); }));
    for (const auto& l : lines) {
        if (l.starts_with("Key down  ←") || l.starts_with("Key up  ←")) {
            EXPECT_TRUE(l.ends_with("  → hot key")) << l;
        }
    }
    key(leftOption);
    key(leftControl);
}

// The monitor unplugged on the desk takes its screen from the window server, as on a Mac: the
// Screens card draws the built-in screen alone with Ferrow's windows gathered on it, and ⌃⌥←
// typed on the desk tiles Ferrow's window on the built-in screen; plugged in again, the screen
// and the windows are back where they were.
TEST_F(DeskWholeApp, UnpluggingTheMonitorTakesItsScreenAndItsWindowsGatherOnTheBuiltInOne) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    auto windowsOf = [](const std::string& app) {
        std::vector<desk::WindowRow> out;
        for (const auto& w : Shared::deskModel()->state().windows)
            if (w.app == app) out.push_back(w);
        return out;
    };
    const auto ferrowBefore = windowsOf("Ferrow");
    ASSERT_EQ(ferrowBefore.size(), 2u);
    click(q::label("Unplug Strandvik 27Q"));
    EXPECT_EQ(Shared::demoMac().windowServer->screenSpecs(), ax::demo::laptopScreens());
    const auto& screens = Shared::deskModel()->state().screens;
    ASSERT_EQ(screens.size(), 1u) << "the card draws one screen";
    EXPECT_EQ(screens.front().name, "Built-in Retina Display");
    const ax::Rect builtIn = ax::demo::laptopScreens().front().visibleFrame;
    for (const auto& w : windowsOf("Ferrow"))
        EXPECT_EQ(builtIn.overlapArea(w.frame), w.frame.width * w.frame.height)
            << w.title << " is on the built-in screen";

    desk().find(q::picker("In front")).pick("Ferrow");
    rt.advance(runtime::seconds(1));
    key(leftControl);
    key(leftOption);
    key(leftArrow);
    EXPECT_EQ(frontWindowFrame(), (ax::Rect{builtIn.x, builtIn.y, builtIn.width / 2, builtIn.height}))
        << "tiled on the screen left";
    key(leftOption);
    key(leftControl);

    click(q::label("Plug in Strandvik 27Q"));
    EXPECT_EQ(Shared::demoMac().windowServer->screenSpecs(), ax::demo::deskScreens());
    EXPECT_EQ(Shared::deskModel()->state().screens.size(), 2u);
    const auto ferrowAfter = windowsOf("Ferrow");
    ASSERT_EQ(ferrowAfter.size(), 2u);
    for (const auto& w : ferrowAfter)
        for (const auto& b : ferrowBefore)
            if (b.title == w.title && w.title == "Ferrow — Downloads") {
                EXPECT_EQ(w.frame, b.frame) << "back on the monitor, where it was";
            }
}

// The app chooser, one for every caller: "Only in… → Add app" in the rule editor lists the
// Mac's Applications folder, Quillpad is picked there, and the rule (F5 types "hi") fires in
// Quillpad and not in Postwick.
TEST_F(DeskWholeApp, TheChooserPicksQuillpadAndARuleOnlyInItFiresThereAndNotElsewhere) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    Shared::showWindow(AppPage::remap(), true);
    rt.advance(runtime::seconds(0.1));
    page().settle();
    page().press(q::button("Add rule"));
    page().find(q::label("Trigger")).press();
    page().pressKey(f5, 0);
    page().find(q::picker("Output kind")).pick("Type text");
    page().find(q::textField("Text to type, e.g. .")).type("hi");
    page().find(q::picker("Where")).pick("Only in…");
    page().press(q::button("Add app"));
    page().settle();
    // The chooser lists the apps of the Applications folder (the file manager is not there).
    ASSERT_TRUE(page().exists(q::label("Quillpad")));
    EXPECT_TRUE(page().exists(q::label("Postwick")));
    EXPECT_TRUE(page().exists(q::label("Keychain Access")));
    EXPECT_FALSE(page().exists(q::label("Finder")));
    EXPECT_FALSE(page().find(q::button("Open")).isEnabled());
    page().find(q::label("Quillpad")).tap();
    page().press(q::button("Open"));
    page().settle();
    EXPECT_FALSE(page().exists(q::button("Open"))) << "the chooser closed";
    EXPECT_TRUE(page().exists(std::string(ax::demo::editorBundle)));
    page().press(q::button("Save"));
    rt.advance(runtime::seconds(0.5));
    const auto rules = Shared::input().settings.get().rules;
    ASSERT_FALSE(rules.empty());
    EXPECT_EQ(rules.back().scope.bundleIDs, std::vector<std::string>{std::string(ax::demo::editorBundle)});

    const std::string quillpad = frontText("Quillpad");
    key(f5);
    EXPECT_EQ(frontText("Quillpad"), quillpad + "hi") << "the rule fired in Quillpad";

    desk().find(q::picker("In front")).pick("Postwick");
    rt.advance(runtime::seconds(1.5));
    const std::string postwick = frontText("Postwick");
    clearDeskLines();
    key(f5);
    EXPECT_EQ(frontText("Postwick"), postwick) << "not in Postwick";
    const auto lines = deskLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Key down  F5 · code 96 · fn"), lines.end())
        << ::testing::PrintToString(lines);
    desk().find(q::picker("In front")).pick("Quillpad");
    rt.advance(runtime::seconds(1.5));
    EXPECT_EQ(frontText("Quillpad"), quillpad + "hi");
}
