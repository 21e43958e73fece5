/*
 * Supplies the fixed contents of a simulated desk and puts them on a window server and a
 * workspace. The tables of screens, applications and menus are built afresh on each call;
 * populate() turns the first two into launched applications with open windows, and populateMenus()
 * then attaches menus by bundle identifier to whatever is running. Process ids come from the
 * workspace's launch, and the server must know a process before it takes its windows or menus, so
 * addApplication() stands between the two.
 */
#include "Platform/Accessibility/DemoDesk.h"

#include "Platform/Workspace/Workspace.h"

#include <algorithm>

namespace platform::accessibility::demo {

// The visible part of the built-in screen runs from y 33 to 922, which leaves 60 of its 982 points
// at the bottom. The external screen starts at x 1512, exactly where the built-in one ends. The
// order counts: the window server takes the first entry as the primary screen.
std::vector<ScreenSpec> deskScreens() {
    return {
        {builtInDisplayID, "Built-in Retina Display", {0, 0, 1512, 982}, {0, 33, 1512, 889}},
        {externalDisplayID, "Strandvik 27Q", {1512, 0, 2560, 1440}, {1512, 25, 2560, 1415}},
    };
}

std::vector<ScreenSpec> laptopScreens() { return {deskScreens().front()}; }

std::vector<ScreenSpec> deskScreens(const std::vector<std::uint32_t>& online) {
    std::vector<ScreenSpec> out;
    // Walks the desk's list rather than `online`, so {2, 1} and {1, 2} give the same result, a
    // repeated ID adds nothing and an unknown one is ignored.
    for (const auto& s : deskScreens())
        if (std::find(online.begin(), online.end(), s.displayID) != online.end()) out.push_back(s);
    return out;
}

namespace {
WindowSpec window(std::string title, Rect frame, Size minSize) {
    WindowSpec w;
    w.title = std::move(title);
    w.frame = frame;
    w.minSize = minSize;
    return w;
}
} // namespace

// Postwick starts with its enhanced user interface on, so the server answers position and size
// writes to its window with success but leaves the frame alone until that flag is cleared.
// Ferrow's windows begin at x 1800 and 2600, past the built-in screen's right edge at 1512.
std::vector<DemoApp> deskApps() {
    return {
        {std::string(editorBundle), "Quillpad", false, {window("Desk notes.txt", {180, 140, 820, 560}, {320, 200})}},
        {std::string(mailBundle), "Postwick", true, {window("Inbox", {260, 120, 960, 680}, {860, 520})}},
        {std::string(browserBundle),
         "Ferrow",
         false,
         {window("Ferrow — Start page", {1800, 160, 1400, 980}, {500, 300}),
          window("Ferrow — Downloads", {2600, 400, 700, 500}, {400, 300})}},
    };
}

namespace {
// Without `ch` the item has no shortcut at all; with `ch` but no `mods` its mask reads as 0,
// command alone.
MenuItemSpec item(std::string title, std::optional<std::string> ch = std::nullopt,
                  std::optional<std::int64_t> mods = std::nullopt) {
    MenuItemSpec m;
    m.title = std::move(title);
    m.cmdChar = std::move(ch);
    m.cmdModifiers = mods;
    return m;
}
// The shortcut is a virtual key with no character, so a reader has to ask for the key code to see
// it.
MenuItemSpec key(std::string title, std::int64_t virtualKey) {
    MenuItemSpec m;
    m.title = std::move(title);
    m.cmdVirtualKey = virtualKey;
    return m;
}
// Bits of the shortcut mask, with command implied: "f" with controlMask is Control-Command-F.
constexpr std::int64_t shiftMask = 1, optionMask = 2, controlMask = 4;

MenuSpec appMenu(const std::string& name) {
    return {name,
            {item("About " + name), item("Settings…", ","), item("Hide " + name, "h"), item("Quit " + name, "q")}};
}
MenuSpec editMenu() {
    return {"Edit",
            {item("Undo", "z"), item("Redo", "z", shiftMask), item("Cut", "x"), item("Copy", "c"), item("Paste", "v"),
             item("Select All", "a")}};
}
MenuSpec windowMenu() {
    return {"Window", {item("Minimize", "m"), item("Zoom"), item("Enter Full Screen", "f", controlMask)}};
}
} // namespace

std::vector<MenuSpec> fileManagerMenus(const std::string& back, const std::string& forward) {
    return {
        {"Apple", {item("About This Mac"), item("Lock Screen", "q", controlMask)}},
        appMenu("Finder"),
        {"File", {item("New Finder Window", "n"), item("New Tab", "t"), item("Close Window", "w")}},
        editMenu(),
        {"Go",
         {item("Back", back), item("Forward", forward), key("Enclosing Folder", 126), item("Home", "h", shiftMask)}},
        windowMenu(),
    };
}

std::vector<MenuSpec> deskMenus(std::string_view bundleIdentifier) {
    if (bundleIdentifier == fileManagerBundle) return fileManagerMenus();
    if (bundleIdentifier == editorBundle)
        return {{"Apple", {item("About This Mac")}},
                appMenu("Quillpad"),
                {"File", {item("New", "n"), item("Open…", "o"), item("Close", "w"), item("Save", "s")}},
                editMenu(),
                windowMenu()};
    if (bundleIdentifier == mailBundle) {
        // Back and Forward in a submenu; Back is disabled until a message was left.
        MenuItemSpec go = item("Go To");
        // The submenu is filled before `go` is copied into the list below, and index 0 must stay
        // Back for the next line to disable the right item.
        go.submenu = {item("Back", "["), item("Forward", "]")};
        go.submenu[0].enabled = false;
        return {{"Apple", {item("About This Mac")}},
                appMenu("Postwick"),
                {"Mailbox", {item("Get New Mail", "n", shiftMask), go}},
                editMenu(),
                windowMenu()};
    }
    if (bundleIdentifier == browserBundle)
        return {{"Apple", {item("About This Mac")}},
                appMenu("Ferrow"),
                {"File", {item("New Tab", "t"), item("Reopen Closed Tab", "t", shiftMask), item("Close Tab", "w")}},
                editMenu(),
                {"History", {item("Back", "["), item("Forward", "]"), item("Show All History", "y")}},
                {"Window",
                 {item("Minimize", "m"), item("Show Previous Tab", "[", shiftMask),
                  item("Show Next Tab", "]", shiftMask), item("Next Window", "`", optionMask)}}};
    // The empty result tells populateMenus() to leave the application alone.
    return {};
}

void populateMenus(SimulatedWindowServer& server, workspace::SimulatedWorkspace& workspace) {
    bool fileManager = false;
    for (const auto& app : workspace.runningApplications())
        if (app.bundleIdentifier == fileManagerBundle) fileManager = true;
    // Launched only when absent, so calling this again does not start a second file manager.
    if (!fileManager) {
        const auto running = workspace.launch(std::string(fileManagerBundle), std::string(fileManagerName));
        server.addApplication(running.pid);
    }
    // The running applications are asked for again, so that a file manager launched just above
    // gets its menus too.
    for (const auto& app : workspace.runningApplications()) {
        if (!app.bundleIdentifier) continue;
        auto menus = deskMenus(*app.bundleIdentifier);
        if (menus.empty()) continue;
        // Needed for an application the server has not met, since setMenuBar() ignores unknown
        // processes; for a known one it changes nothing, not even the enhanced user interface
        // flag.
        server.addApplication(app.pid);
        server.setMenuBar(app.pid, std::move(menus));
    }
}

void populate(SimulatedWindowServer& server, workspace::SimulatedWorkspace& workspace,
              const std::vector<ScreenSpec>& screens) {
    server.setScreens(screens);
    std::optional<pid_t> first;
    std::vector<std::uint64_t> firstWindows; // back to front
    // On the disk: the desk's apps, the file manager and a system utility a user may not
    // want recorded.
    workspace.install(
        {"/System/Library/CoreServices/Finder.app", std::string(fileManagerBundle), std::string(fileManagerName)});
    workspace.install(
        {"/System/Applications/Utilities/Keychain Access.app", "com.apple.keychainaccess", "Keychain Access"});
    for (const auto& app : deskApps()) {
        workspace.install({"/Applications/" + app.name + ".app", app.bundleIdentifier, app.name});
        const auto running = workspace.launch(app.bundleIdentifier, app.name);
        server.addApplication(running.pid, app.enhancedUserInterface);
        // Opened back to front, so the first listed ends in front.
        for (auto it = app.windows.rbegin(); it != app.windows.rend(); ++it) {
            const auto id = server.openWindow(running.pid, *it);
            // `first` is set only after the first application's windows are open, so this collects
            // the windows of that application alone.
            if (!first) firstWindows.push_back(id);
        }
        if (!first) first = running.pid;
    }
    if (first) {
        workspace.activate(*first);
        // The app in front has its windows in front of every other app's, as on the Mac.
        for (auto id : firstWindows) server.orderFront(*first, id);
    }
}

// The workspace is used during the call and not kept; the server answers for the frontmost
// application only once it is given one through useWorkspace().
std::shared_ptr<SimulatedWindowServer> makeDesk(workspace::SimulatedWorkspace& workspace) {
    auto server = SimulatedWindowServer::make();
    populate(*server, workspace);
    populateMenus(*server, workspace);
    return server;
}

} // namespace platform::accessibility::demo
