#pragma once
// The screens as the application framework reports them: each with its frame and its visible
// frame (the frame less the menu bar and the Dock), in the framework's coordinates, whose
// origin is the bottom left of the primary screen with y upward. The primary screen (the one
// with the menu bar's origin) comes first.

#include "Platform/Accessibility/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::accessibility {

struct Screen {
    std::uint32_t displayID = 0;
    std::string name;
    Rect frame;
    Rect visibleFrame;
    bool operator==(const Screen&) const = default;
};

class Screens {
  public:
    virtual ~Screens() = default;
    virtual std::vector<Screen> screens() const = 0;
};

// The process's screens (the shared simulated window server's unless others were installed).
std::shared_ptr<Screens> sharedScreens();
// Installs `screens` for the process; nullptr restores the default. Returns the previous.
std::shared_ptr<Screens> installSharedScreens(std::shared_ptr<Screens> screens);

} // namespace platform::accessibility
