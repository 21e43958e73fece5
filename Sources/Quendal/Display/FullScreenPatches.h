#pragma once
// The patches of an auto-match run: one borderless cover window of the view layer over each of
// the two screens, filled with one sRGB grey, above everything else, with the pointer hidden
// while any is up. Windows are made on first use per screen and closed by finish(), which also
// shows the pointer again. Escape reaches the key-down monitors through the application's key
// filter (QtDisplayWindows).

#include "DisplayCore/Match/AutoMatcher.h"
#include "Quendal/Display/QtDisplayWindows.h"
#include "ViewKit/Desktop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace displayapp {

class FullScreenPatches final : public displaycore::PatchPresenter {
  public:
    using PlaceOf = std::function<std::optional<ScreenPlace>(std::uint32_t displayID)>;
    // `desktop` makes the cover windows and hides the pointer; `simulated` lights the simulated
    // screens alongside (may be none).
    FullScreenPatches(std::shared_ptr<viewkit::Desktop> desktop, PlaceOf placeOf,
                      std::shared_ptr<displaycore::PatchPresenter> simulated, std::uint32_t samsungID,
                      std::uint32_t macID);
    ~FullScreenPatches() override;

    runtime::Task<void> show(std::optional<double> samsung, std::optional<double> mac) override;
    runtime::Task<void> finish() override;

    bool cursorHidden() const { return cursorHidden_; }
    std::size_t windowCount() const;
    // The grey a screen's patch shows, when it has one (tests).
    std::optional<double> level(std::uint32_t displayID) const;

  private:
    struct Window;
    Window* window(std::uint32_t displayID);
    void paint(std::uint32_t displayID, std::optional<double> level);

    std::shared_ptr<viewkit::Desktop> desktop_;
    PlaceOf placeOf_;
    std::shared_ptr<displaycore::PatchPresenter> simulated_;
    std::uint32_t samsungID_;
    std::uint32_t macID_;
    std::map<std::uint32_t, std::unique_ptr<Window>> windows_;
    bool cursorHidden_ = false;
};

} // namespace displayapp
