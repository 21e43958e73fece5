#pragma once
// The application's item in the desktop's system tray, drawn from the logo mark. A primary
// click activates it (the shell opens its drawer), a secondary click shows its menu. Where the
// desktop has no tray the item is a small window at the top-right corner of the screen that
// stays above the app's other windows (raised over each one shown, where no window manager keeps
// it above), and behaves the same.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewKit/Geometry.h"

namespace viewkitqt {

class StatusItem {
  public:
    struct MenuItem {
        std::string title; // empty: a separator
        std::function<void()> action;
    };

    explicit StatusItem(std::string toolTip, bool allowTray = true);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    void show();
    void hide();
    bool isVisible() const;
    // True when the item sits in a system tray, false when it is the stand-in window.
    bool usesTray() const;
    static bool trayAvailable();

    void setMenu(std::vector<MenuItem> items);
    void setOnActivate(std::function<void()> f);
    // Where a drawer hangs from, in screen coordinates (the item's own rectangle; for a tray
    // whose item reports no place, the top-right corner of the screen).
    viewkit::Rect anchor() const;
    // Runs the primary action as a click would (for tests and keyboard use).
    void activate();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace viewkitqt
