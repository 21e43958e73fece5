#pragma once
// The display model's windows in the running app: test-pattern windows, the full-screen patches
// of an auto-match run and the application-wide key-down monitor, over real Qt windows. The
// simulated Mac's screens are laid out on the real ones (one each while there are enough, else
// side by side on the primary screen); the patches also light the simulated screens, which is
// what the simulated camera sees. Without a Qt application it falls back to the simulated
// windows alone.

#include "Quendal/Display/DisplayWindows.h"
#include "ViewKit/Geometry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::displays {
class SimulatedDisplays;
}

namespace displayapp {

// Where one simulated screen is shown on the real screens.
struct ScreenPlace {
    viewkit::Rect frame;   // the whole screen
    viewkit::Rect visible; // without the system's bars
    std::string name;
    bool operator==(const ScreenPlace&) const = default;
};

// The places of `count` simulated screens on real screens with these frames and available
// areas (parallel lists, primary first).
std::vector<ScreenPlace> layOutScreens(std::size_t count, const std::vector<viewkit::Rect>& realFrames,
                                       const std::vector<viewkit::Rect>& realVisible);

std::shared_ptr<DisplayWindows> qtDisplayWindows(std::shared_ptr<platform::displays::SimulatedDisplays> displays);

class AppModel;
// For a snapshot of the display page: runs the event loop until the model has bound and read the
// external display (or `limitSeconds` pass); with `preview` also until a camera preview frame
// has arrived.
void settleForSnapshot(AppModel& model, bool preview, double limitSeconds = 15);

// The modal alert of a risky value: "Switch" (true) or "Cancel".
bool qtConfirmSwitch(const std::string& message, const std::string& informative);

} // namespace displayapp
