#pragma once
// What the display model asks of windows: test-pattern windows on chosen screens, the
// full-screen grey patches of an auto-match run, and a key-down monitor for the Escape key while
// a run lasts. The view layer implements it with real windows; SimulatedDisplayWindows serves
// the simulated Mac and tests.

#include "DisplayCore/Match/AutoMatcher.h"
#include "Platform/Displays/DisplayService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace displayapp {

inline constexpr int kEscapeKeyCode = 53;

// Removes its key monitor when destroyed.
class KeyMonitorToken {
  public:
    virtual ~KeyMonitorToken() = default;
};

class DisplayWindows {
  public:
    virtual ~DisplayWindows() = default;
    // Closes the pattern windows opened before, opens one on each listed screen that is
    // present (others are skipped), brings the application forward; returns how many opened.
    virtual int openPatterns(const std::vector<std::uint32_t>& screens) = 0;
    // Closes every pattern window opened so far (none included).
    virtual void closePatterns() = 0;
    // Told when the person closed one of the pattern windows, with how many are still open.
    std::function<void(int stillOpen)> onPatternClosed;
    // The patch presenter of one run: external screen `samsungID`, reference `macID`; no
    // windows until the matcher shows patches; its finish() closes them and shows the cursor.
    virtual std::shared_ptr<displaycore::PatchPresenter> makePatches(std::uint32_t samsungID, std::uint32_t macID) = 0;
    // A local key-down monitor: `onKeyDown` gets each key code while the application is active
    // and answers true to swallow the event. Removed when the token goes.
    virtual std::unique_ptr<KeyMonitorToken> addKeyDownMonitor(std::function<bool(int keyCode)> onKeyDown) = 0;
};

// Patterns and patches on the simulated screens (patches as full-screen overlays), and a key
// monitor fed by pressKey().
class SimulatedDisplayWindows final : public DisplayWindows {
  public:
    explicit SimulatedDisplayWindows(std::shared_ptr<platform::displays::DisplayService> service);

    int openPatterns(const std::vector<std::uint32_t>& screens) override;
    void closePatterns() override { patterns_.clear(); }
    std::shared_ptr<displaycore::PatchPresenter> makePatches(std::uint32_t samsungID, std::uint32_t macID) override;
    std::unique_ptr<KeyMonitorToken> addKeyDownMonitor(std::function<bool(int keyCode)> onKeyDown) override;

    // A key press while the application is active: true when a monitor swallowed it.
    bool pressKey(int keyCode);
    const std::vector<std::uint32_t>& openPatternScreens() const { return patterns_; }
    std::size_t monitorCount() const;

  private:
    struct Monitors;
    std::shared_ptr<platform::displays::DisplayService> service_;
    std::vector<std::uint32_t> patterns_;
    std::shared_ptr<Monitors> monitors_;
};

} // namespace displayapp
