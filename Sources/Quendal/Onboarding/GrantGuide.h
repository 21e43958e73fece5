#pragma once
// The permission assistant's window: while the setup controller works on one grant, a small
// window of our own stands beside System Settings and shows the assistant's card for the
// stored flow. It polls the controller every 0.65 s while shown, fits itself to its card
// keeping its top edge, and moves beside the settings window 0.6 s after each request. Its
// close button asks the controller to put the flow aside; the window goes only on stop().
//
//     auto guide = GrantGuide::make(controller, services);
//     guide->show();                     // no flow, or a suspended one: nothing opens
//     guide->placeBesideSettingsOnce();  // after a settings page was opened
//     guide->stop();

#include "Quendal/Onboarding/MacServices.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/WindowSystem.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "ViewKit/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace onboarding {

class GrantGuide : public std::enable_shared_from_this<GrantGuide> {
  public:
    // What the window needs of the shell and the simulated Mac. Rectangles have their origin
    // at the top left, y downward: the real screens' for windows, the simulated window
    // server's for System Settings.
    struct Services {
        std::function<std::unique_ptr<seams::ShellWindow>(seams::WindowRequest)> makeWindow;
        // Enters the shell's guide mode; the frame of the window the assistant stands in for.
        std::function<std::optional<viewkit::Rect>()> beginGuide;
        // The frontmost layer-0 window of a running System Settings in the window server's
        // list; none when it is not running or shows no such window.
        std::function<std::optional<viewkit::Rect>()> settingsWindow;
        // The simulated screens on the real ones; unset or empty: one set of coordinates, with
        // visibleFrame() for the screens.
        std::function<seams::ScreenMapping()> screens;
        // The usable part of the real screen holding `point`, else the main screen's; none
        // without a screen.
        std::function<std::optional<viewkit::Rect>(viewkit::Point point)> visibleFrame;
        std::function<void(const std::string& url)> openURL;
        std::function<void()> revealApp; // selects the app's bundle in a Finder window
    };

    static constexpr runtime::Duration pollInterval = std::chrono::milliseconds(650);
    static constexpr runtime::Duration placementDelay = std::chrono::milliseconds(600);
    static constexpr double gap = 8;
    static constexpr viewkit::Size initialSize{400, 460};
    static constexpr const char* title = "Norvane";

    // The frontmost on-screen layer-0 window of the first running application with
    // `bundleIdentifier`, from `mac`'s workspace and window list.
    static std::optional<viewkit::Rect> frontWindowOf(const MacServices& mac, const std::string& bundleIdentifier);
    static std::shared_ptr<GrantGuide> make(std::weak_ptr<SetupController> setup, Services services);
    ~GrantGuide();

    void show();
    void stop();
    void placeBesideSettingsOnce();

    bool shown() const { return window_ != nullptr; }
    seams::ShellWindow* window() const { return window_.get(); }
    int polls() const { return polls_; }

    // The controller's seam onto this window, holding it weakly.
    SetupController::Guide seam();

    // The window frame that keeps `frame`'s top edge and left edge at a new size.
    static viewkit::Rect keepingTop(const viewkit::Rect& frame, viewkit::Size size);
    // Where the window goes beside `settings` within `visible` (all top-left coordinates).
    static viewkit::Rect besideSettings(const viewkit::Rect& settings, viewkit::Size size,
                                        const viewkit::Rect& visible);

  private:
    GrantGuide(std::weak_ptr<SetupController> setup, Services services);
    void resize();
    void resizeSoon();
    void schedulePoll();
    void place();
    void userClose();

    std::weak_ptr<SetupController> setup_;
    Services services_;
    std::unique_ptr<seams::ShellWindow> window_;
    std::unique_ptr<seams::ShellWindow> retired_; // the last window stopped, hidden
    runtime::CancelHandle watch_;
    runtime::CancelHandle placement_;
    runtime::Subscription changes_;
    int polls_ = 0;
};

// The assistant window's root view: the card for the stored flow, wired to the controller.
class GrantGuideView final : public viewkit::View {
  public:
    GrantGuideView(SetupController& setup, std::function<void()> resize, std::function<void()> openSettings,
                   std::function<void()> showFinder);
    viewkit::Element body() const override;

    viewkit::Observed<SetupController> setup;

  private:
    std::function<void()> resize_, openSettings_, showFinder_;
};

} // namespace onboarding
