/*
 * Drives a simulated accessibility server the way a window manager would: elements are looked up
 * from an application, their attributes read and written, and the error codes and resulting frames
 * compared. An element names a process and, when its window number is nonzero, one of its windows;
 * menu elements are reached by reading children from the menu bar down. Trust gates both reads and
 * writes, so tests that switch it off must restore it before reading on. Later tests attach a
 * privacy database, a workspace, live window callbacks and changing screens to the same server.
 * Most servers here are private to their test, but the shared services belong to the process and
 * are put back after use.
 */
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Workspace/Workspace.h"

#include <gtest/gtest.h>

#include <map>

using namespace platform::accessibility;

namespace {

// A failed read is reported with the attribute's name but does not stop the test. The value is
// then unpacked as exactly T, and std::get throws if the server answered with another type, so the
// caller must name the type that the attribute really holds.
template <class T> T read(SimulatedWindowServer& s, AXElement e, std::string_view attribute) {
    AXValue v;
    EXPECT_EQ(s.copyAttributeValue(e, attribute, v), AXError::success) << attribute;
    return std::get<T>(v);
}

// One application, process 500, with a single window whose size limits are 400 by 300 and 1000 by
// 800. The element with window number 0 stands for the application itself, and win is filled in by
// SetUp once the server has issued a number.
struct OneWindow : ::testing::Test {
    std::shared_ptr<SimulatedWindowServer> server = SimulatedWindowServer::make();
    AXElement app{500, 0};
    AXElement win;
    void SetUp() override {
        // The application has to be registered first: opening a window for an unknown process
        // returns 0, and win would then name the application instead of a window.
        server->addApplication(500);
        WindowSpec spec;
        spec.title = "Report";
        spec.frame = {100, 100, 600, 400};
        spec.minSize = {400, 300};
        spec.maxSize = Size{1000, 800};
        win = {500, server->openWindow(500, spec)};
    }
};

} // namespace

TEST_F(OneWindow, SizesAreClampedToTheWindowsOwnLimits) {
    EXPECT_EQ(read<AXElement>(*server, app, attribute::focusedWindow), win);
    EXPECT_EQ(read<std::string>(*server, win, attribute::title), "Report");
    // Each side is clamped separately and the write still succeeds: the width 200 rises to the
    // minimum 400 and the height 2000 falls to the maximum 800. A caller must read the size back
    // to learn what it got.
    EXPECT_EQ(server->setAttributeValue(win, attribute::size, Size{200, 2000}), AXError::success);
    EXPECT_EQ(read<Size>(*server, win, attribute::size), (Size{400, 800}));
    // Positions have no such limits, so a window may sit partly off the left edge, and moving it
    // keeps the size left by the previous write.
    EXPECT_EQ(server->setAttributeValue(win, attribute::position, Point{-50, 30}), AXError::success);
    EXPECT_EQ(read<Point>(*server, win, attribute::position), (Point{-50, 30}));
    EXPECT_EQ(server->frame(500, win.window), (Rect{-50, 30, 400, 800}));
    // Wrong value types and unknown attributes.
    EXPECT_EQ(server->setAttributeValue(win, attribute::size, Point{1, 2}), AXError::illegalArgument);
    // A negative side is rejected as a bad argument, not raised to the minimum as 200 was above.
    EXPECT_EQ(server->setAttributeValue(win, attribute::size, Size{-1, 2}), AXError::illegalArgument);
    EXPECT_EQ(server->setAttributeValue(win, "AXZoomed", true), AXError::attributeUnsupported);
}

TEST_F(OneWindow, EnhancedInterfaceSwallowsFrameWrites) {
    EXPECT_FALSE(read<bool>(*server, app, attribute::enhancedUserInterface));
    EXPECT_EQ(server->setAttributeValue(app, attribute::enhancedUserInterface, true), AXError::success);
    EXPECT_TRUE(server->enhancedUserInterface(500));
    // With the enhanced interface on, frame writes report success yet leave the window at its
    // original frame. A caller that trusts the return code would think the window had moved, so it
    // has to switch the flag off first or read the frame back.
    EXPECT_EQ(server->setAttributeValue(win, attribute::size, Size{700, 500}), AXError::success);
    EXPECT_EQ(server->setAttributeValue(win, attribute::position, Point{0, 0}), AXError::success);
    EXPECT_EQ(server->frame(500, win.window), (Rect{100, 100, 600, 400}));
    const auto writes = server->writes();
    // The log holds the flag write itself and both swallowed frame writes. Each entry records the
    // flag as it stood before that write, which is why the first says false although it is the one
    // that turned the flag on.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_FALSE(writes[0].enhancedUserInterface);
    EXPECT_TRUE(writes[1].enhancedUserInterface);
    EXPECT_EQ(writes[2].attribute, "AXPosition");
}

TEST_F(OneWindow, RefusalsFaultsAndTheGrant) {
    WindowSpec fixed;
    fixed.frame = {0, 0, 300, 200};
    fixed.resizable = false;
    fixed.movable = false;
    const AXElement stuck{500, server->openWindow(500, fixed)};
    // A window that cannot be resized or moved refuses with cannotComplete and keeps its frame,
    // whereas a size outside the limits of a resizable window is accepted and clamped.
    EXPECT_EQ(server->setAttributeValue(stuck, attribute::size, Size{500, 500}), AXError::cannotComplete);
    EXPECT_EQ(server->setAttributeValue(stuck, attribute::position, Point{9, 9}), AXError::cannotComplete);
    EXPECT_EQ(server->frame(500, stuck.window), (Rect{0, 0, 300, 200}));
    // The newest window is focused; focusing another brings it forward.
    EXPECT_EQ(read<AXElement>(*server, app, attribute::focusedWindow), stuck);
    // Focusing win puts it in front of stuck, so minimizing it next shows the focus passing to the
    // window behind it and not simply staying with the newest one.
    EXPECT_TRUE(server->focus(500, win.window));
    EXPECT_EQ(server->focusedWindow(500), win.window);
    // A minimized window is not the focused one.
    EXPECT_EQ(server->setAttributeValue(win, attribute::minimized, true), AXError::success);
    EXPECT_EQ(read<AXElement>(*server, app, attribute::focusedWindow), stuck);

    // The injected fault is used up by one write: the first attempt fails with the given code and
    // the identical second attempt goes through.
    server->failNextWrites(1, AXError::failure);
    EXPECT_EQ(server->setAttributeValue(stuck, attribute::minimized, true), AXError::failure);
    EXPECT_EQ(server->setAttributeValue(stuck, attribute::minimized, true), AXError::success);
    AXValue v;
    // Both windows are minimized by now. The application is still known, so the answer is noValue
    // and not an error about the element.
    EXPECT_EQ(server->copyAttributeValue(app, attribute::focusedWindow, v), AXError::noValue);

    // An unreadable frame fails the position and the size alike, while the window itself stays
    // open and is still counted in the list below.
    server->setFrameUnreadable(500, win.window, true);
    EXPECT_EQ(server->copyAttributeValue(win, attribute::position, v), AXError::cannotComplete);
    EXPECT_EQ(server->copyAttributeValue(win, attribute::size, v), AXError::cannotComplete);

    server->setTrusted(false);
    EXPECT_EQ(server->copyAttributeValue(app, attribute::windows, v), AXError::apiDisabled);
    EXPECT_EQ(server->setAttributeValue(win, attribute::size, Size{500, 500}), AXError::apiDisabled);
    // Trust must come back before the list is read. It holds two windows although both are
    // minimized, so the windows attribute does not filter by what is on screen, unlike the focused
    // window.
    server->setTrusted(true);
    EXPECT_EQ(read<std::vector<AXElement>>(*server, app, attribute::windows).size(), 2u);

    server->closeWindow(500, win.window);
    // Three different failures: a closed window of a running application is an invalid element, an
    // element of an unknown process cannot complete, and opening a window for that process yields
    // number 0.
    EXPECT_EQ(server->copyAttributeValue(win, attribute::size, v), AXError::invalidUIElement);
    EXPECT_EQ(server->copyAttributeValue({777, 0}, attribute::focusedWindow, v), AXError::cannotComplete);
    EXPECT_EQ(server->openWindow(777, fixed), 0u);
}

TEST(DemoWindowDesk, AppsWithWindowsOnBothScreensTheEditorInFront) {
    auto server = SimulatedWindowServer::make();
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    demo::populate(*server, *workspace);
    EXPECT_EQ(server->screenSpecs(), demo::deskScreens());
    const auto apps = workspace->runningApplications();
    // This stops the test on a wrong count, because apps[2] is indexed further down and relies on
    // the order in which the applications were started.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(workspace->frontmostApplication()->bundleIdentifier, demo::editorBundle);

    // Maps each window title to the display that wholly contains it. A window that fits no screen
    // gets no entry, so the comparison after the loop fails for it just as it does for one on the
    // wrong display.
    std::map<std::string, std::uint32_t> screenOf;
    for (const auto& app : apps) {
        AXValue v;
        ASSERT_EQ(server->copyAttributeValue({app.pid, 0}, attribute::windows, v), AXError::success);
        for (const auto& w : std::get<std::vector<AXElement>>(v)) {
            const auto spec = *server->window(app.pid, w.window);
            // The overlap with a screen equals the window's own area only when no part sticks out,
            // so a window straddling two screens matches neither of them.
            for (const auto& s : server->screenSpecs())
                if (s.visibleFrame.overlapArea(spec.frame) == spec.frame.width * spec.frame.height)
                    screenOf[spec.title] = s.displayID;
        }
    }
    // Every window lies wholly inside one screen's visible frame.
    EXPECT_EQ(screenOf, (std::map<std::string, std::uint32_t>{{"Desk notes.txt", demo::builtInDisplayID},
                                                              {"Inbox", demo::builtInDisplayID},
                                                              {"Ferrow — Start page", demo::externalDisplayID},
                                                              {"Ferrow — Downloads", demo::externalDisplayID}}));
    const auto browser = apps[2];
    EXPECT_EQ(server->window(browser.pid, *server->focusedWindow(browser.pid))->title, "Ferrow — Start page");
}

TEST(DemoWindowDesk, TheProcessServicesAreTheSharedServerUntilReplaced) {
    auto shared = sharedWindowServer();
    EXPECT_EQ(sharedAccessibility(), shared);
    EXPECT_EQ(sharedScreens(), shared);
    auto other = SimulatedWindowServer::make();
    // Installing a service returns the one it replaces, and installing null brings back the
    // process's shared server. Accessibility and screens are replaced separately, so both have to
    // be restored, or later tests in the same process would talk to this test's server.
    EXPECT_EQ(installSharedAccessibility(other), shared);
    EXPECT_EQ(installSharedScreens(other), shared);
    EXPECT_EQ(sharedAccessibility(), other);
    EXPECT_EQ(sharedScreens(), other);
    EXPECT_EQ(installSharedAccessibility(nullptr), other);
    EXPECT_EQ(installSharedScreens(nullptr), other);
    EXPECT_EQ(sharedAccessibility(), shared);
}

// Each Mac's desk is made on a window server of its own and its own workspace: a window closed
// on one stays open on the other, and neither is the process's.
TEST(DemoWindowDesk, MadeOnAServerOfItsOwnForEachMac) {
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    auto server = demo::makeDesk(*workspace);
    EXPECT_NE(server, sharedWindowServer());
    EXPECT_EQ(server->screenSpecs(), demo::deskScreens());
    EXPECT_EQ(workspace->runningApplications().size(), 4u); // the three with windows and the file manager
    EXPECT_EQ(workspace->frontmostApplication()->bundleIdentifier, demo::editorBundle);
    auto editor = workspace->frontmostApplication()->pid;
    // Reading the menu bar gives another element, not a list of titles; its children are the
    // top-level menus. A non-empty list shows that makeDesk fills in menus as well as windows.
    const auto bar = read<AXElement>(*server, AXElement{editor, 0}, attribute::menuBar);
    EXPECT_FALSE(read<std::vector<AXElement>>(*server, bar, attribute::children).empty()) << "the editor's menus";

    auto otherWorkspace = platform::workspace::SimulatedWorkspace::make();
    auto other = demo::makeDesk(*otherWorkspace);
    EXPECT_NE(other, server);
    EXPECT_EQ(workspace->runningApplications().size(), 4u);
    EXPECT_EQ(otherWorkspace->runningApplications().size(), 4u);
    // The count is taken before anything is closed. Closing the front window of the second desk
    // lowers that desk's count by one and must leave the first at this number, which would fail if
    // the two shared a window list.
    const auto listed = server->windowList().size();
    ASSERT_EQ(other->windowList().size(), listed);
    const auto front = other->windowList().front();
    other->closeWindow(front.ownerPID, front.number);
    EXPECT_EQ(other->windowList().size(), listed - 1);
    EXPECT_EQ(server->windowList().size(), listed);
}

TEST(SimulatedMenus, TheMenuTreeAnswersItsAttributesAndPresses) {
    auto server = SimulatedWindowServer::make();
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    demo::populate(*server, *workspace);
    demo::populateMenus(*server, *workspace);
    // The file manager is looked up by bundle identifier after populateMenus has run, since
    // populate by itself starts just the three applications with windows. The optional lets the
    // test stop here when it is absent, before its process number is used.
    std::optional<platform::workspace::RunningApp> finder;
    for (const auto& a : workspace->runningApplications())
        if (a.bundleIdentifier == demo::fileManagerBundle) finder = a;
    ASSERT_TRUE(finder.has_value());
    const AXElement app{finder->pid, 0};
    const auto bar = read<AXElement>(*server, app, attribute::menuBar);
    // The walk goes down one level at a time: the bar's children are six titles, a title such as
    // "Go" has exactly one child, the menu, and the menu's children are the items. Skipping the
    // middle level would mistake the menu for an item.
    const auto tops = read<std::vector<AXElement>>(*server, bar, attribute::children);
    ASSERT_EQ(tops.size(), 6u);
    EXPECT_EQ(read<std::string>(*server, tops[4], attribute::title), "Go");
    const auto menu = read<std::vector<AXElement>>(*server, tops[4], attribute::children);
    ASSERT_EQ(menu.size(), 1u);
    const auto items = read<std::vector<AXElement>>(*server, menu[0], attribute::children);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(read<std::string>(*server, items[0], attribute::title), "Back");
    EXPECT_EQ(read<std::string>(*server, items[0], attribute::menuItemCmdChar), "[");
    EXPECT_EQ(read<std::int64_t>(*server, items[0], attribute::menuItemCmdModifiers), 0);
    // This item's shortcut is given as a key code, not a character, so reading its command
    // character below answers noValue and not an empty string. Code that matches shortcuts has to
    // try both attributes.
    EXPECT_EQ(read<std::int64_t>(*server, items[2], attribute::menuItemCmdVirtualKey), 126);
    EXPECT_EQ(read<std::int64_t>(*server, items[3], attribute::menuItemCmdModifiers), 1);
    EXPECT_TRUE(read<bool>(*server, items[0], attribute::enabled));
    AXValue v;
    EXPECT_EQ(server->copyAttributeValue(items[2], attribute::menuItemCmdChar, v), AXError::noValue);
    // An item without a submenu answers with an empty list and success, so a recursive walk ends
    // here without treating it as an error.
    EXPECT_EQ(read<std::vector<AXElement>>(*server, items[0], attribute::children).size(), 0u);

    EXPECT_EQ(server->performAction(items[0], action::press), AXError::success);
    // A press is logged as the process and the path of titles that leads to the item. The menu
    // that holds the items cannot be pressed at all, which is a different error from the one a
    // disabled item gives.
    EXPECT_EQ(server->presses(), (std::vector<SimulatedWindowServer::Press>{{finder->pid, {"Go", "Back"}}}));
    EXPECT_EQ(server->performAction(menu[0], action::press), AXError::actionUnsupported);
    // Items are enabled and disabled by title path, and the element obtained earlier sees the
    // change at once; it is still valid because the menus were not rebuilt.
    server->setMenuItemEnabled(finder->pid, {"Go", "Back"}, false);
    EXPECT_FALSE(read<bool>(*server, items[0], attribute::enabled));
    EXPECT_EQ(server->performAction(items[0], action::press), AXError::cannotComplete);

    // Rebuilt menus: old elements are gone; an app without menus has no menu bar.
    server->setMenuBar(finder->pid, demo::fileManagerMenus("^", "$"));
    EXPECT_EQ(server->copyAttributeValue(items[0], attribute::title, v), AXError::invalidUIElement);
    server->addApplication(999);
    EXPECT_EQ(server->copyAttributeValue({999, 0}, attribute::menuBar, v), AXError::noValue);
    server->setTrusted(false);
    // The element pressed next, items[1], belongs to the replaced menus, yet the answer is
    // apiDisabled and not invalidUIElement: trust is checked before the element is.
    EXPECT_EQ(server->copyAttributeValue(bar, attribute::children, v), AXError::apiDisabled);
    EXPECT_EQ(server->performAction(items[1], action::press), AXError::apiDisabled);
}

// The trust is the privacy database's accessibility grant once one is attached; the
// system-wide element names the frontmost application of the server's own workspace (none
// without one, whatever the process's), or says the interface is off.
TEST(WindowServerGrants, TrustFromThePrivacyDatabaseAndTheSystemWideElement) {
    using namespace platform::accessibility;
    auto server = SimulatedWindowServer::make();
    auto db = platform::permissions::SimulatedPermissions::make();
    server->usePrivacyDatabase(db);
    AXValue out;
    // A server without a database answers reads in the tests above. Attaching a new one takes that
    // trust away, as its accessibility grant has not been given yet.
    EXPECT_FALSE(server->isProcessTrusted());
    EXPECT_EQ(server->copyAttributeValue(AXElement::systemWide(), attribute::focusedApplication, out),
              AXError::apiDisabled);
    // Setting trust writes the grant into the database, and changes made in the database are seen
    // by the server in turn, so the two cannot disagree. The grant is put back afterwards because
    // the lookups below need it.
    server->setTrusted(true);
    EXPECT_EQ(db->state(platform::permissions::Grant::accessibility), platform::permissions::GrantState::granted);
    db->set(platform::permissions::Grant::accessibility, platform::permissions::GrantState::denied);
    EXPECT_FALSE(server->isProcessTrusted());
    db->set(platform::permissions::Grant::accessibility, platform::permissions::GrantState::granted);

    // The process's workspace comes back as its general type, and launching an application needs
    // the simulated one. The test stops if something else is installed there.
    auto shared =
        std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(platform::workspace::sharedWorkspace());
    ASSERT_TRUE(shared);
    auto elsewhere = shared->launch(std::string("com.example.elsewhere"), std::string("Elsewhere"));
    shared->activate(elsewhere.pid);
    // An application is active in the process's workspace, but this server has no workspace
    // attached, so it reports none. That would fail if the server fell back on the shared one.
    EXPECT_EQ(server->copyAttributeValue(AXElement::systemWide(), attribute::focusedApplication, out),
              AXError::noValue);
    auto ws = platform::workspace::SimulatedWorkspace::make();
    server->useWorkspace(ws);
    auto app = ws->launch(std::string("com.example.front"), std::string("Front"));
    ws->activate(app.pid);
    EXPECT_EQ(server->copyAttributeValue(AXElement::systemWide(), attribute::focusedApplication, out),
              AXError::success);
    // The answer is an application element: the process number with both other fields 0. The
    // system-wide element does not support the title attribute, even with a front application to
    // name.
    EXPECT_EQ(std::get<AXElement>(out), (AXElement{app.pid, 0, 0}));
    EXPECT_EQ(server->copyAttributeValue(AXElement::systemWide(), attribute::title, out),
              AXError::attributeUnsupported);
    // The shared workspace outlives this test, so the application launched in it has to be ended
    // here or later tests would find it running and in front.
    ws->terminate(app.pid);
    shared->terminate(elsewhere.pid);
}

// A live window: its frame is read from, and written to, the window that really holds it.
TEST(WindowServerGrants, LiveWindowsReadAndMoveTheirRealFrame) {
    using namespace platform::accessibility;
    auto server = SimulatedWindowServer::make();
    server->addApplication(77);
    Rect real{100, 80, 640, 480};
    bool stuck = false;
    // The server keeps callbacks and not a copy of the frame: one reads the real rectangle and the
    // other writes it. The writer returns true even when stuck makes it ignore the request, like a
    // window system that accepts a move and does not carry it out.
    const auto id = server->openLiveWindow(77, "Main",
                                           {[&]() -> std::optional<Rect> { return real; },
                                            [&](const Rect& r) {
                                                if (!stuck) real = r;
                                                return true;
                                            }});
    EXPECT_EQ(server->focusedWindow(77), id);
    const AXElement win{77, id, 0};
    AXValue out;
    // Writing the position hands the callback a whole rectangle with the size carried over, so
    // only x changes, from 100 to 116, and 640 by 480 survives.
    ASSERT_EQ(server->setAttributeValue(win, attribute::position, Point{116, 80}), AXError::success);
    EXPECT_EQ(real, (Rect{116, 80, 640, 480}));
    ASSERT_EQ(server->copyAttributeValue(win, attribute::size, out), AXError::success);
    EXPECT_EQ(std::get<Size>(out), (Size{640, 480}));
    stuck = true;
    ASSERT_EQ(server->setAttributeValue(win, attribute::position, Point{0, 0}), AXError::success);
    // The refused move to 0, 0 was reported as a success, but the read goes to the real frame and
    // still finds 116, 80. A requested position kept by the server would show up here.
    ASSERT_EQ(server->copyAttributeValue(win, attribute::position, out), AXError::success);
    EXPECT_EQ(std::get<Point>(out), (Point{116, 80}));
    EXPECT_EQ(server->setAttributeValue(win, attribute::position, Size{1, 1}), AXError::illegalArgument);
    server->setTrusted(false);
    EXPECT_EQ(server->copyAttributeValue(win, attribute::position, out), AXError::apiDisabled);
}

TEST(WindowServerList, FrontToBackByLayerWithOwnersBoundsAndVisibility) {
    auto server = SimulatedWindowServer::make();
    server->addApplication(500);
    server->addApplication(600);
    server->addApplication(700);
    // Windows open on layer 0 unless told otherwise. Higher layers are listed before lower ones,
    // whatever the order of opening, so the panel on layer 3 stays first and the desktop, far
    // below zero, comes last.
    auto spec = [](std::string title, Rect frame, std::int64_t layer = 0) {
        WindowSpec s;
        s.title = std::move(title);
        s.frame = frame;
        s.layer = layer;
        return s;
    };
    const auto back = server->openWindow(700, spec("Desktop", {0, 0, 1512, 982}, -2147483603));
    const auto a1 = server->openWindow(500, spec("Draft", {10, 40, 600, 400}));
    const auto b1 = server->openWindow(600, spec("Inbox", {200, 60, 700, 500}));
    const auto a2 = server->openWindow(500, spec("Notes", {30, 80, 300, 300}));
    const auto panel = server->openWindow(600, spec("Colours", {900, 100, 200, 300}, 3));
    bool shown = true;
    std::optional<Rect> real = Rect{50, 50, 400, 460};
    SimulatedWindowServer::LiveFrame live;
    live.read = [&] { return real; };
    SimulatedWindowServer::LiveOptions behind;
    // Visibility is asked for through the callback whenever it matters, so changing shown later
    // takes effect without telling the server. Turning front off places the window behind the
    // others of its layer, although it is opened last.
    behind.visible = [&] { return shown; };
    behind.front = false;
    const auto own = server->openLiveWindow(800, "Own", live, behind);
    EXPECT_EQ(own, 0u) << "an unknown application opens nothing";
    server->addApplication(800);
    const auto mine = server->openLiveWindow(800, "Own", live, behind);

    // Reduces the list to owner and window number, so that the order can be compared in one go. By
    // default hidden windows and the desktop are left out; the first option set to false admits
    // windows that are not on screen, and the second set to false admits the desktop.
    auto owners = [&](WindowListOptions o = {}) {
        std::vector<std::pair<int, std::uint64_t>> out;
        for (const auto& w : server->windowList(o)) out.emplace_back(w.ownerPID, w.number);
        return out;
    };
    using L = std::vector<std::pair<int, std::uint64_t>>;
    EXPECT_EQ(owners(), (L{{600, panel}, {500, a2}, {600, b1}, {500, a1}, {800, mine}})) << "the panel's layer first";
    EXPECT_EQ(owners({false, false}).back(), (std::pair<int, std::uint64_t>{700, back}))
        << "the desktop only when asked";
    const auto list = server->windowList();
    EXPECT_EQ(list.front().layer, 3);
    EXPECT_EQ(list.back().bounds, (Rect{50, 50, 400, 460})) << "a live window's frame, read now";
    EXPECT_EQ(list.back().name, "Own");

    // Bringing a window forward (focus, or ordering front) changes the stack, not the layers.
    EXPECT_TRUE(server->orderFront(500, a1));
    // Starting from a2, b1, a1, mine on layer 0, ordering a1 forward gives a1, a2, b1, mine, and
    // focusing mine then puts it before those three. The panel keeps its place above them.
    EXPECT_EQ(server->focusedWindow(500), a1);
    EXPECT_TRUE(server->focus(800, mine));
    EXPECT_EQ(owners(), (L{{600, panel}, {800, mine}, {500, a1}, {500, a2}, {600, b1}}));
    EXPECT_FALSE(server->orderFront(500, 9999));

    // Hidden, minimised, unreadable, closed and quit windows leave the on-screen list.
    shown = false;
    ASSERT_EQ(server->setAttributeValue({500, a2}, attribute::minimized, true), AXError::success);
    EXPECT_EQ(owners(), (L{{600, panel}, {500, a1}, {600, b1}}));
    EXPECT_EQ(owners({false, true}).size(), 5u) << "all windows, hidden and minimised ones too";
    // The live window is made visible again before its frame is taken away, so the missing frame
    // alone is what drops it. Closing a1 and removing process 600 takes the rest, a2 is still
    // minimized, and the desktop is excluded by default.
    shown = true;
    real.reset();
    server->closeWindow(500, a1);
    server->removeApplication(600);
    EXPECT_TRUE(owners().empty());
}

// An application's focused window is its front one that is on screen: a live window hidden by
// its owner, in front of the others or not, is passed over, by "AXFocusedWindow" as by the
// server's own answer; with no window shown the application has none.
TEST(WindowServerFocus, TheFocusedWindowIsTheFrontOneOnScreen) {
    auto server = SimulatedWindowServer::make();
    server->addApplication(90);
    Rect main{0, 40, 900, 660}, guide{300, 200, 400, 460};
    bool mainShown = true, guideShown = true;
    // The callbacks capture the reference parameters, which refer to the test's own variables and
    // not to anything local to this helper. They therefore stay valid after it returns and see
    // each later change of the flags.
    auto open = [&](Rect& frame, bool& shown, const char* title) {
        SimulatedWindowServer::LiveFrame live;
        live.read = [&frame]() -> std::optional<Rect> { return frame; };
        live.write = [&frame](const Rect& r) {
            frame = r;
            return true;
        };
        SimulatedWindowServer::LiveOptions options;
        options.visible = [&shown] { return shown; };
        return server->openLiveWindow(90, title, live, options);
    };
    const auto mainID = open(main, mainShown, "Main");
    const auto guideID = open(guide, guideShown, "Assistant");
    // Asks through the attribute as a client would and turns an error into no value, so the result
    // can be compared with the server's direct answer in each case.
    auto focused = [&]() -> std::optional<std::uint64_t> {
        AXValue v;
        if (server->copyAttributeValue({90, 0}, attribute::focusedWindow, v) != AXError::success) return std::nullopt;
        return std::get<AXElement>(v).window;
    };
    struct Case {
        const char* what;
        bool main, guide;
        std::optional<std::uint64_t> focused;
    };
    // The assistant is opened second and is therefore in front. Each case sets both flags, so none
    // depends on what the previous one left behind.
    for (const Case& c : {Case{"both shown: the front one", true, true, guideID},
                          Case{"the front one hidden: the one behind", true, false, mainID},
                          Case{"none shown: none", false, false, std::nullopt}}) {
        SCOPED_TRACE(c.what);
        mainShown = c.main;
        guideShown = c.guide;
        EXPECT_EQ(focused(), c.focused);
        EXPECT_EQ(server->focusedWindow(90), c.focused);
    }
}

// Unplugging the monitor takes its screen away: the windows on it gather on the built-in
// screen, within its usable part, and those not moved meanwhile go back when it is plugged in
// again; a window on the built-in screen stays put throughout.
TEST(WindowServerScreens, WindowsOfAScreenThatGoesGatherOnThePrimaryAndGoBack) {
    auto server = SimulatedWindowServer::make();
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    demo::populate(*server, *workspace);
    // Windows are remembered by title as process and window number, because those stay the same
    // while the screens change and the frames move.
    std::map<std::string, std::pair<int, std::uint64_t>> windows;
    for (const auto& app : workspace->runningApplications()) {
        AXValue v;
        ASSERT_EQ(server->copyAttributeValue({app.pid, 0}, attribute::windows, v), AXError::success);
        for (const auto& w : std::get<std::vector<AXElement>>(v))
            windows[server->window(app.pid, w.window)->title] = {app.pid, w.window};
    }
    auto frameOf = [&](const std::string& title) {
        return *server->frame(windows.at(title).first, windows.at(title).second);
    };
    // These frames are taken while both screens are attached; they are what the windows have to
    // return to once the monitor is back.
    const Rect notes = frameOf("Desk notes.txt"), start = frameOf("Ferrow — Start page"),
               downloads = frameOf("Ferrow — Downloads");

    server->setScreens(demo::laptopScreens());
    EXPECT_EQ(server->screenSpecs(), demo::laptopScreens());
    const Rect builtIn = demo::laptopScreens().front().visibleFrame;
    for (const char* title : {"Ferrow — Start page", "Ferrow — Downloads"}) {
        // The frame is read again after the change, and its overlap with the usable part of the
        // built-in screen must equal its whole area, so touching the screen is not enough.
        const Rect f = frameOf(title);
        EXPECT_EQ(builtIn.overlapArea(f), f.width * f.height) << title << " is on the built-in screen";
    }
    EXPECT_EQ(frameOf("Ferrow — Downloads").size(), downloads.size()) << "it fits there as it is";
    EXPECT_EQ(frameOf("Desk notes.txt"), notes);

    // One of them moved on the built-in screen stays where it was put.
    const auto [pid, id] = windows.at("Ferrow — Downloads");
    // Moving the window by hand cancels its return: it keeps 40, 60 when the monitor comes back,
    // while the untouched start page recovers its exact earlier frame.
    ASSERT_EQ(server->setAttributeValue({pid, id}, attribute::position, Point{40, 60}), AXError::success);
    server->setScreens(demo::deskScreens());
    EXPECT_EQ(server->screenSpecs(), demo::deskScreens());
    EXPECT_EQ(frameOf("Ferrow — Start page"), start);
    EXPECT_EQ(frameOf("Ferrow — Downloads").origin(), (Point{40, 60}));
    EXPECT_EQ(frameOf("Desk notes.txt"), notes);
}
