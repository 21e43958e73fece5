#pragma once
// The windows of the desk the app starts on and the tests share: the built-in screen and the
// external monitor of the display desk (same display IDs), and three applications with
// windows on them. The text editor is in front, its window on the built-in screen; the mail
// app's window keeps a minimum size; the browser's window is on the external monitor.

#include "Platform/Accessibility/SimulatedWindowServer.h"

#include <string>
#include <vector>

namespace platform::workspace {
class SimulatedWorkspace;
}

namespace platform::accessibility::demo {

inline constexpr std::uint32_t builtInDisplayID = 1;  // as the display desk's built-in panel
inline constexpr std::uint32_t externalDisplayID = 2; // as its external monitor

struct DemoApp {
    std::string bundleIdentifier;
    std::string name;
    bool enhancedUserInterface = false;
    std::vector<WindowSpec> windows; // front to back
};

// Built-in 1512 x 982 with a 33-point menu bar and a 60-point Dock; the external monitor
// 2560 x 1440 to its right, tops aligned, with a 25-point menu bar.
std::vector<ScreenSpec> deskScreens();
// Only the built-in screen (the laptop away from its desk).
std::vector<ScreenSpec> laptopScreens();
// The desk's screens of the displays online (by display ID), in the desk's order.
std::vector<ScreenSpec> deskScreens(const std::vector<std::uint32_t>& online);
// The applications in launch order; the first is the one brought to the front.
std::vector<DemoApp> deskApps();

inline constexpr std::string_view editorBundle = "com.quillpad.editor";
inline constexpr std::string_view mailBundle = "com.postwick.mail";
inline constexpr std::string_view browserBundle = "com.ferrow.browser";

// The file manager, found by its bundle identifier; it runs without windows.
inline constexpr std::string_view fileManagerBundle = "com.apple.finder";
inline constexpr std::string_view fileManagerName = "Finder";

// The file manager's menus: its Go menu starts with Back and Forward, shown with the
// characters the system gives the bracket shortcuts on the current keyboard layout, then
// Enclosing Folder on the up arrow.
std::vector<MenuSpec> fileManagerMenus(const std::string& back = "[", const std::string& forward = "]");
// The menus of one of the desk's applications (the file manager's included); empty for others.
std::vector<MenuSpec> deskMenus(std::string_view bundleIdentifier);
// Launches the file manager when it does not run, and gives every running application of the
// desk its menus.
void populateMenus(SimulatedWindowServer& server, workspace::SimulatedWorkspace& workspace);

// Puts the desk's screens on `server`, launches the apps in `workspace`, opens their windows
// and brings the first app to the front. The menus are populateMenus()'s.
void populate(SimulatedWindowServer& server, workspace::SimulatedWorkspace& workspace,
              const std::vector<ScreenSpec>& screens = deskScreens());

// A window server of its own with the desk on it: populate()'s screens, apps and windows, with
// the apps launched in `workspace`, and populateMenus()'s menus.
std::shared_ptr<SimulatedWindowServer> makeDesk(workspace::SimulatedWorkspace& workspace);

} // namespace platform::accessibility::demo
