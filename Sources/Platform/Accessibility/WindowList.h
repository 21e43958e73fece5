#pragma once
// The window server's list of windows: every application's windows, front to back, each with
// its owner's process id, its layer and its bounds in top-left coordinates (origin at the top
// left of the primary screen, y downward). Layer 0 holds ordinary windows; panels and menus
// stand above it, desktop elements below.

#include "Platform/Accessibility/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::accessibility {

struct WindowInfo {
    std::uint64_t number = 0; // the window's id in its application
    int ownerPID = 0;
    std::int64_t layer = 0;
    Rect bounds;
    std::string name;
    bool onScreen = true;
    bool operator==(const WindowInfo&) const = default;
};

// What the list leaves out.
struct WindowListOptions {
    bool onScreenOnly = true;           // minimised and hidden windows
    bool excludeDesktopElements = true; // windows below layer 0
};

class WindowList {
  public:
    virtual ~WindowList() = default;
    virtual std::vector<WindowInfo> windowList(WindowListOptions options = {}) const = 0;
};

} // namespace platform::accessibility
