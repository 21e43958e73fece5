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

#include <map>
#include <mutex>
#include <optional>

namespace platform::accessibility {

struct WindowSpec {
    std::string title;
    Rect frame;                  // top-left coordinates
    Size minSize;                // the window keeps at least this size
    std::optional<Size> maxSize; // and at most this one
    bool resizable = true;
    bool movable = true;
    bool operator==(const WindowSpec&) const = default;
};

// A screen in top-left coordinates; the first of a list is the primary screen, at origin 0,0.
struct ScreenSpec {
    std::uint32_t displayID = 0;
    std::string name;
    Rect frame;
    Rect visibleFrame;
    bool operator==(const ScreenSpec&) const = default;
};

class SimulatedWindowServer final : public Accessibility, public Screens {
  public:
    static std::shared_ptr<SimulatedWindowServer> make();

    // ---- Accessibility
    bool isProcessTrusted() const override;
    AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;

    // ---- Screens (bottom-left coordinates)
    std::vector<Screen> screens() const override;

    // ---- The world
    void setTrusted(bool trusted);
    void setScreens(std::vector<ScreenSpec> screens);
    std::vector<ScreenSpec> screenSpecs() const;

    // An application with no windows; a pid already known keeps its windows.
    void addApplication(pid_t pid, bool enhancedUserInterface = false);
    void removeApplication(pid_t pid);
    // Opens a window in front of the application's others and focuses it; 0 when the
    // application is unknown.
    std::uint64_t openWindow(pid_t pid, WindowSpec spec);
    void closeWindow(pid_t pid, std::uint64_t window);
    bool focus(pid_t pid, std::uint64_t window);
    std::optional<std::uint64_t> focusedWindow(pid_t pid) const;
    std::optional<WindowSpec> window(pid_t pid, std::uint64_t window) const;
    std::optional<Rect> frame(pid_t pid, std::uint64_t window) const;
    bool enhancedUserInterface(pid_t pid) const;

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
        bool unreadable = false;
        bool minimized = false;
    };
    struct App {
        bool enhancedUI = false;
        std::map<std::uint64_t, Win> windows;
        std::vector<std::uint64_t> order; // front to back
    };

    AXError write(const AXElement& element, std::string_view attribute, const AXValue& value);

    mutable std::mutex lock_;
    bool trusted_ = true;
    std::vector<ScreenSpec> screens_;
    std::map<pid_t, App> apps_;
    std::uint64_t nextWindow_ = 1;
    std::size_t failCount_ = 0;
    AXError failError_ = AXError::failure;
    std::vector<Write> writes_;
};

// The process's window server behind sharedAccessibility() and sharedScreens() when no other
// service was installed.
std::shared_ptr<SimulatedWindowServer> sharedWindowServer();

} // namespace platform::accessibility
