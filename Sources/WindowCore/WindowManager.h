#pragma once
// The window manager: performs window actions on the front application's focused window and,
// while the feature is on and shortcuts are enabled, keeps one global hot key per action.
//
// After every resize it reads the window's real frame back: a window that keeps a minimum
// size (or refuses a size) is then placed by the size it became, inside the screen, rather
// than left where the asked-for frame would have put it.
//
// Main queue only.

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Accessibility/Screens.h"
#include "Platform/Workspace/Workspace.h"
#include "Shortcuts/HotKeyCenter.h"
#include "WindowCore/WindowAction.h"
#include "WindowCore/WindowSettings.h"

#include <map>
#include <memory>
#include <optional>

namespace windowcore {

using Rect = platform::accessibility::Rect;

class WindowManager {
  public:
    // The services of the one Mac it acts on, every one required: the workspace names the front
    // application, accessibility reaches its window, the screens bound the frames and the hot
    // keys are registered with `hotKeys`, which must outlive the manager.
    struct Services {
        std::shared_ptr<platform::workspace::Workspace> workspace;
        std::shared_ptr<platform::accessibility::Accessibility> accessibility;
        std::shared_ptr<platform::accessibility::Screens> screens;
        shortcuts::HotKeyCenter* hotKeys = nullptr;
    };

    // Throws std::invalid_argument when a service is missing.
    explicit WindowManager(Services services);
    ~WindowManager(); // unregisters its hot keys
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // New settings: the gap and cycling take effect at the next action; hot keys are
    // registered again when they changed.
    void apply(const WindowSettings& settings);
    const WindowSettings& settings() const;

    // The feature switch: on registers the hot keys (when shortcuts are enabled), off
    // unregisters them. Actions can be performed either way.
    void setEnabled(bool on);
    bool isEnabled() const;

    enum class Outcome {
        moved,            // the window now has `frame`
        unchanged,        // it already had the frame the action gives
        noWindow,         // no front application, or it has no focused window
        notTrusted,       // accessibility control is not granted
        noScreen,         // no screen, or no other screen to move to
        unreadable,       // the window's frame cannot be read
        refused,          // the window did not take the writes and stayed where it was
        nothingToRestore, // restore without an earlier action on this window
    };
    struct Result {
        Outcome outcome = Outcome::noWindow;
        std::optional<Rect> frame; // the window's frame afterwards, when known
        bool operator==(const Result&) const = default;
    };
    Result perform(WindowAction action);

    // The hot key of every action with a shortcut, as the last registration answered.
    struct HotKey {
        shortcuts::Shortcut shortcut;
        shortcuts::HotKeyCenter::Registration result;
        bool operator==(const HotKey&) const = default;
    };
    const std::map<WindowAction, HotKey>& hotKeys() const;

    // Runs "window.<raw value>" commands; false for other ids.
    bool runCommand(std::string_view id);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

std::string_view describe(WindowManager::Outcome outcome);

} // namespace windowcore
