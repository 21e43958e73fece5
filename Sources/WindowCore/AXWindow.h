#pragma once
// One window of another application, reached through the accessibility interface. Frames are
// in the window server's top-left coordinates.

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Workspace/Workspace.h"

#include <memory>
#include <optional>

namespace windowcore {

using Rect = platform::accessibility::Rect;

class AXWindow {
  public:
    // The application's focused window, asked of `ax`; none when it has none, it cannot be
    // asked or no service was handed.
    static std::optional<AXWindow> focused(const platform::workspace::RunningApp& app,
                                           std::shared_ptr<platform::accessibility::Accessibility> ax);

    AXWindow(platform::accessibility::AXElement element, std::shared_ptr<platform::accessibility::Accessibility> ax);

    // From the position and size attributes; none when either cannot be read.
    std::optional<Rect> frame() const;
    // Sets size, position and size again (the first size lets the window move onto a smaller
    // screen, the second takes what the move allowed), with the owning application's enhanced
    // user interface switched off meanwhile and put back after. True when every write succeeded.
    bool setFrame(const Rect& frame) const;

    const platform::accessibility::AXElement& element() const { return element_; }
    bool operator==(const AXWindow& o) const { return element_ == o.element_; }

  private:
    platform::accessibility::AXElement element_;
    std::shared_ptr<platform::accessibility::Accessibility> ax_;
};

} // namespace windowcore
