#pragma once
// The simulated Mac's window server: its screens, and the windows of running applications as
// the accessibility interface sees them. Frames are kept in top-left coordinates (origin at
// the primary screen's top left, y downward); screens() reports them in the application
// framework's bottom-left coordinates, as the platform does.
//
// Windows behave like real ones in the ways window management meets:
// - a window keeps at least its minimum size (and at most its maximum): a smaller size write
//   succeeds but the window becomes its minimum, which only reading the size back tells;
// - a window that is not resizable refuses size writes (cannotComplete), one that is not
//   movable refuses position writes;
// - while the owning application's enhanced user interface is on, the application animates
//   frame changes and a size or position write reports success without taking effect, so a
//   caller must switch it off around its writes.
// Every write is recorded, with whether the enhanced user interface was on at the time.

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Accessibility/Screens.h"
#include "Platform/Accessibility/WindowList.h"
#include "Platform/Permissions/Permissions.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::workspace {
class Workspace;
}

namespace platform::accessibility {

struct WindowSpec {
    std::string title;
    Rect frame;                  // top-left coordinates
    Size minSize;                // the window keeps at least this size
    std::optional<Size> maxSize; // and at most this one
    bool resizable = true;
    bool movable = true;
    // The window server's layer: 0 for ordinary windows, higher for panels and menus standing
    // above them, negative for desktop elements (the desktop picture, its icons).
    std::int64_t layer = 0;
    bool operator==(const WindowSpec&) const = default;
};

// One item of an application's menu, and the top menus of its menu bar. A shortcut is a
// character with a modifier mask (absent: command alone), or a virtual key.
struct MenuItemSpec {
    std::string title;
    std::optional<std::string> cmdChar;
    std::optional<std::int64_t> cmdModifiers;
    std::optional<std::int64_t> cmdVirtualKey;
    bool enabled = true;
    std::vector<MenuItemSpec> submenu;
    bool operator==(const MenuItemSpec&) const = default;
};
struct MenuSpec {
    std::string title;
    std::vector<MenuItemSpec> items;
    bool operator==(const MenuSpec&) const = default;
};

// A screen in top-left coordinates; the first of a list is the primary screen, at origin 0,0.
struct ScreenSpec {
    std::uint32_t displayID = 0;
    std::string name;
    Rect frame;
    Rect visibleFrame;
    bool operator==(const ScreenSpec&) const = default;
};

class SimulatedWindowServer final : public Accessibility, public Screens, public WindowList {
  public:
    static std::shared_ptr<SimulatedWindowServer> make();

    // ---- Accessibility
    bool isProcessTrusted() const override;
    AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    // "AXPress" on an enabled menu item is recorded; on a disabled one it fails (cannotComplete).
    AXError performAction(const AXElement& element, std::string_view action) override;

    // ---- Screens (bottom-left coordinates)
    std::vector<Screen> screens() const override;

    // ---- The world
    // With a privacy database the process's trust is the database's accessibility grant, and
    // setTrusted() writes it there.
    void usePrivacyDatabase(std::shared_ptr<permissions::Permissions> database);
    // The Mac's running apps: the system-wide element's focused application is its frontmost
    // (without one it has no value).
    void useWorkspace(std::shared_ptr<workspace::Workspace> workspace);
    void setTrusted(bool trusted);
    // The screens as they are now. As when a monitor is unplugged, the windows standing on a
    // screen that is no longer listed gather on the primary screen (live windows are their
    // owners' to place); when it is listed again, those not moved meanwhile go back.
    void setScreens(std::vector<ScreenSpec> screens);
    std::vector<ScreenSpec> screenSpecs() const;

    // An application with no windows; a pid already known keeps its windows.
    void addApplication(pid_t pid, bool enhancedUserInterface = false);
    void removeApplication(pid_t pid);
    // Opens a window in front of the application's others and focuses it; 0 when the
    // application is unknown.
    std::uint64_t openWindow(pid_t pid, WindowSpec spec);
    // A window whose frame lives elsewhere (this application's real windows): position and
    // size reads ask `read` (none: cannotComplete), writes hand the new frame to `write`
    // (false: cannotComplete). Both are called without the server's lock held.
    struct LiveFrame {
        std::function<std::optional<Rect>()> read;
        std::function<bool(const Rect&)> write;
    };
    // `visible` (unset: always) says whether the window is on screen; `layer` is its layer.
    // `front`: opened in front of the application's others (its focused window), else behind
    // them and every other window.
    struct LiveOptions {
        std::function<bool()> visible;
        std::int64_t layer = 0;
        bool front = true;
    };
    std::uint64_t openLiveWindow(pid_t pid, std::string title, LiveFrame frame, LiveOptions options);
    std::uint64_t openLiveWindow(pid_t pid, std::string title, LiveFrame frame);
    // Orders a window in front of every other window of its layer (and its application's
    // others), without changing which application is active; false when it is unknown.
    bool orderFront(pid_t pid, std::uint64_t window);
    // The windows of every application, front to back: higher layers first, then the order
    // in which windows were brought forward. A live window's bounds and visibility are read
    // as the list is made; one whose frame cannot be read is left out.
    std::vector<WindowInfo> windowList(WindowListOptions options = {}) const override;
    void closeWindow(pid_t pid, std::uint64_t window);
    bool focus(pid_t pid, std::uint64_t window);
    // The application's front window that is on screen and not minimized (as "AXFocusedWindow"
    // answers): a hidden window, in front of the others or not, never has the focus.
    std::optional<std::uint64_t> focusedWindow(pid_t pid) const;
    std::optional<WindowSpec> window(pid_t pid, std::uint64_t window) const;
    std::optional<Rect> frame(pid_t pid, std::uint64_t window) const;
    bool enhancedUserInterface(pid_t pid) const;

    // Menus: replacing an application's menu bar gives every element a new identity, so
    // elements read before no longer answer (invalidUIElement). An application without a menu
    // bar answers noValue for "AXMenuBar".
    void setMenuBar(pid_t pid, std::vector<MenuSpec> menus);
    void setMenuItemEnabled(pid_t pid, const std::vector<std::string>& titlePath, bool enabled);
    struct Press {
        pid_t pid = 0;
        std::vector<std::string> titlePath; // top menu, item, submenu item
        bool operator==(const Press&) const = default;
    };
    std::vector<Press> presses() const;
    void clearPresses();
    // How many attribute reads reached menu elements (each one an inter-process call).
    std::size_t menuReads() const;

    // ---- Faults
    // The next `count` attribute writes fail with `error` and change nothing.
    void failNextWrites(std::size_t count, AXError error);
    // The window's position and size cannot be read (cannotComplete) while set.
    void setFrameUnreadable(pid_t pid, std::uint64_t window, bool unreadable);

    struct Write {
        AXElement element;
        std::string attribute;
        AXValue value;
        bool enhancedUserInterface = false; // the owning application's setting when the write came
        AXError result = AXError::success;
    };
    std::vector<Write> writes() const;
    void clearWrites();

  private:
    SimulatedWindowServer() = default;

    struct Win {
        WindowSpec spec;
        std::shared_ptr<LiveFrame> live;
        std::function<bool()> visible;
        bool unreadable = false;
        bool minimized = false;
        struct Gathered {
            std::uint32_t from = 0; // the display whose screen went
            Rect before, to;
        };
        std::optional<Gathered> gathered;
    };
    struct MenuNode {
        enum class Kind { bar, barItem, menu, item } kind = Kind::item;
        std::string title;
        MenuItemSpec spec;                   // items: the shortcut and the enabled flag
        std::vector<std::uint64_t> children; // bar → bar items → one menu → items → one menu → ...
        std::vector<std::string> titlePath;
    };
    struct App {
        std::uint64_t menuBar = 0;
        std::map<std::uint64_t, MenuNode> menus;
        bool enhancedUI = false;
        std::map<std::uint64_t, Win> windows;
        std::vector<std::uint64_t> order; // front to back
    };
    // Every window of every application, front to back within its layer.
    std::vector<std::pair<pid_t, std::uint64_t>> stack_;
    // Puts the window first in its application's order and on the server's stack.
    void toFrontLocked(pid_t pid, std::uint64_t window);
    // The application's frontmost window that is on screen and not minimized: the one that has
    // the focus (an application's hidden windows never do).
    std::optional<std::uint64_t> frontShownWindow(pid_t pid) const;

    AXError write(const AXElement& element, std::string_view attribute, const AXValue& value);

    bool trustedLocked() const;
    // The live frame behind a window element, when it has one and the process is trusted.
    std::shared_ptr<LiveFrame> liveFrame(const AXElement& element) const;
    mutable std::mutex lock_;
    bool trusted_ = true;
    std::shared_ptr<permissions::Permissions> privacy_;
    std::shared_ptr<workspace::Workspace> workspace_;
    std::vector<ScreenSpec> screens_;
    std::map<pid_t, App> apps_;
    std::uint64_t nextWindow_ = 1;
    std::uint64_t nextMenu_ = 1;
    std::vector<Press> presses_;
    std::size_t menuReads_ = 0;
    AXError readMenu(const App& a, const AXElement& element, std::string_view attribute, AXValue& out);
    std::uint64_t addItems(App& a, const std::vector<MenuItemSpec>& items, std::vector<std::string> path);
    std::size_t failCount_ = 0;
    AXError failError_ = AXError::failure;
    std::vector<Write> writes_;
};

// The process's window server behind sharedAccessibility() and sharedScreens() when no other
// service was installed.
std::shared_ptr<SimulatedWindowServer> sharedWindowServer();

} // namespace platform::accessibility
