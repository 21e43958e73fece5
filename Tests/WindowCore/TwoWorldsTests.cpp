// Two simulated Macs in one process, the first installed as the process's as the app installs
// its own: whatever is built on the second reaches nothing of the first.
#include "DeskFixture.h"

#include "WindowCore/AXWindow.h"
#include "WindowCore/ScreenMap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

using namespace windowcore;
namespace ax = platform::accessibility;
namespace demo = platform::accessibility::demo;
using shortcuts::Shortcut;

namespace {

// The first world's services become the process's while it lasts.
struct InstalledDesk : Desk {
    // These hold what was installed before, so the destructor can put it back.
    std::shared_ptr<platform::workspace::Workspace> oldWorkspace;
    std::shared_ptr<ax::Accessibility> oldAccessibility;
    std::shared_ptr<ax::Screens> oldScreens;
    std::shared_ptr<platform::events::HotKeyRegistrar> oldRegistrar;

    // Laptop screens and the browser in front set this world apart from a plain Desk, which has
    // two screens and the editor in front, so a mix-up shows in the results.
    InstalledDesk() : Desk(demo::laptopScreens()) {
        oldWorkspace = platform::workspace::installSharedWorkspace(workspace);
        oldAccessibility = ax::installSharedAccessibility(server);
        oldScreens = ax::installSharedScreens(server);
        oldRegistrar = platform::events::installHotKeyRegistrar(keys);
        bringToFront(demo::browserBundle);
        // Starts with an empty write log, because the tests take an entry in it as a write that
        // strayed into this world.
        server->clearWrites();
    }
    // Runs before the Desk base is destroyed, so the process-wide services are put back while this
    // world's are still alive.
    ~InstalledDesk() {
        platform::events::installHotKeyRegistrar(oldRegistrar);
        ax::installSharedScreens(oldScreens);
        ax::installSharedAccessibility(oldAccessibility);
        platform::workspace::installSharedWorkspace(oldWorkspace);
    }
};

// True if T::focused compiles with an app alone. The expression depends on T, so a missing
// overload makes the value false instead of stopping the build.
template <class T> constexpr bool kFocusedWithoutService = requires(const platform::workspace::RunningApp& app) {
    T::focused(app);
};
template <class T> constexpr bool kFlipsWithoutScreens = requires(const Rect& r) { T::toAppKit(r); };
template <class T> constexpr bool kListsWithoutScreens = requires { T::current(); };

} // namespace

TEST(TwoWorlds, AManagerMissingAServiceIsRefusedAndReachesNothingOfTheProcesssWorld) {
    // Installed before the second desk is built, so anything there that fell back on the process's
    // services would land in this world.
    InstalledDesk first;
    Desk second;
    EXPECT_FALSE(std::is_default_constructible_v<WindowManager>);

    struct Row {
        const char* missing;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*drop)(WindowManager::Services&);
    };
    const Row rows[] = {
        {"workspace", [](WindowManager::Services& s) { s.workspace = nullptr; }},
        {"accessibility", [](WindowManager::Services& s) { s.accessibility = nullptr; }},
        {"screens", [](WindowManager::Services& s) { s.screens = nullptr; }},
        {"hot keys", [](WindowManager::Services& s) { s.hotKeys = nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.missing);
        // Both logs are emptied for each row, so a stray write is charged to the right missing
        // service.
        first.server->clearWrites();
        second.server->clearWrites();
        WindowManager::Services services{second.workspace, second.server, second.server, &second.center};
        row.drop(services);
        bool refused = false;
        std::size_t firstHotKeys = 0; // read while the manager holds its keys
        try {
            WindowManager manager(services);
            // Reached only if the constructor accepts the missing service; these calls would then
            // leave keys or writes for the checks below to find.
            manager.setEnabled(true);
            manager.apply(WindowSettings());
            manager.perform(WindowAction::leftHalf);
            firstHotKeys = first.keys->registered().size();
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(firstHotKeys, 0u);
        EXPECT_TRUE(first.server->writes().empty());
        EXPECT_TRUE(second.server->writes().empty()); // no window moved by another Mac's front app or screens
    }

    // With all of its own, the second world's manager answers its own keyboard on its own screens.
    WindowManager manager({second.workspace, second.server, second.server, &second.center});
    manager.setEnabled(true);
    manager.apply(WindowSettings());
    // The second manager's keys went to its own center, not to the installed registrar.
    EXPECT_TRUE(first.keys->registered().empty());
    second.keys->press(123, Shortcut::ctrl | Shortcut::opt);
    second.rt.runUntilIdle();
    EXPECT_EQ(second.frontFrame(), (ax::Rect{0, 33, 756, 889}));
    EXPECT_TRUE(first.server->writes().empty());
}

TEST(TwoWorlds, WindowsAndScreensAreReadOnlyFromTheServiceHanded) {
    InstalledDesk first;
    Desk second;
    second.server->clearWrites();
    // Neither class offers a call that leaves the service out, so a caller who forgets it gets a
    // compile error.
    EXPECT_FALSE(kFocusedWithoutService<AXWindow>);
    EXPECT_FALSE(kFlipsWithoutScreens<ScreenMap>);
    EXPECT_FALSE(kListsWithoutScreens<ScreenMap>);

    const auto editor = second.app(demo::editorBundle);
    auto window = AXWindow::focused(editor, second.server);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->setFrame(Rect{10, 40, 500, 400}));
    // Read straight from the second server, so the check does not rest on AXWindow's own report.
    EXPECT_EQ(second.server->frame(editor.pid, *second.server->focusedWindow(editor.pid)), (Rect{10, 40, 500, 400}));
    EXPECT_FALSE(second.server->writes().empty());
    EXPECT_TRUE(first.server->writes().empty());

    // The second Mac's desk screens, not the first's laptop.
    EXPECT_EQ(ScreenMap::current(*second.server).size(), 2u);
    // Flipped by the primary screen's height: 982 - 50 - 200 = 732.
    EXPECT_EQ(ScreenMap::toAppKit(Rect{100, 50, 300, 200}, *second.server), (Rect{100, 732, 300, 200}));
}
