#pragma once
// The shell's windows on Qt: the main window and the drawer as QtWindows, the drawer placed
// under the menu-bar item.

#include <memory>
#include <string>
#include <vector>

#include "Quendal/Seams/WindowSystem.h"

namespace viewkitqt {
class StatusItem;
}

namespace shell {

class QtWindowSystem final : public seams::WindowSystem {
  public:
    // `item` (may be none) is where the drawer hangs from.
    explicit QtWindowSystem(viewkitqt::StatusItem* item = nullptr);
    ~QtWindowSystem() override;
    std::unique_ptr<seams::ShellWindow> makeWindow(seams::WindowRequest request) override;
    void placeDrawer(seams::ShellWindow& drawer) override;
    void setColorScheme(viewkit::ColorScheme scheme) override;
    std::optional<viewkit::Rect> visibleFrame(viewkit::Point point) const override;
    std::vector<RealScreen> screens() const override;
    void runModalAlert(viewkit::AlertRequest request) override;
    // Qt's application state turning active, or the keys coming to one of the app's windows
    // from a window of another app of the simulated Mac.
    runtime::Subscription observeActivation(std::function<void()> fn) override;
    void setURLOpener(std::function<void(const std::string& url)> open) override;
    // Through the desktop's opener (the default browser for a web page).
    void openExternally(const std::string& url) override;
    // For every window of the app (Qt's keys reach them all through one route).
    void setKeyboardPath(std::function<viewkit::KeyPassage(const viewkit::KeyEvent&)> path) override;
    void setStatusItem(viewkitqt::StatusItem* item) { item_ = item; }
    // The open windows it made with `title`, oldest first: for finding a window by what a
    // person sees, such as the permission assistant beside System Settings.
    std::vector<seams::ShellWindow*> windowsTitled(const std::string& title) const;

    // The windows it made that are still open (each leaves the set as it goes), and where
    // their links go.
    struct Live;

  private:
    viewkitqt::StatusItem* item_;
    std::shared_ptr<Live> live_;
};

} // namespace shell
