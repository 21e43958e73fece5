#pragma once
// The clipboard picker's floating panel: each opening makes a fresh picker (an empty search,
// All, the first clip selected) in a key panel centred under the pointer, shown with its first
// listing (or after a short bound), never on an empty list that only means "not listed yet".
// While it shows it is the Mac's key panel: the keys typed on the Mac's keyboard go to it, on
// the main queue where it lives. Escape, a choice or the person turning to another window
// hides it.
//
//     auto panel = PickerPanel::make(std::move(services), controller);
//     controller->setPickerHost(panel->host());

#include <atomic>
#include <functional>
#include <memory>

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Seams/WindowSystem.h"
#include "ViewKit/Keys.h"

namespace platform::events {
class SimulatedEventSystem;
class SystemEvent;
} // namespace platform::events

namespace clipboardapp {

class PickerPanel : public std::enable_shared_from_this<PickerPanel> {
  public:
    // All required: a missing one is refused when the panel is made.
    struct Services {
        // Makes the panel's window (a request of the panel kind).
        std::function<std::unique_ptr<seams::ShellWindow>(seams::WindowRequest)> makeWindow;
        // Whether a picker may open and show now: the app has its windows and is not quitting.
        std::function<bool()> mayShow;
        // The Mac's event path, whose keyboard events the panel takes while it shows.
        std::shared_ptr<platform::events::SimulatedEventSystem> events;
        // A keyboard event of the window server as the key window gets it (called on the
        // delivering thread).
        std::function<viewkit::KeyEvent(const platform::events::SystemEvent&)> keyEvent;
    };

    // Takes the Mac's key panel over at once (it takes no key until a picker shows).
    static std::shared_ptr<PickerPanel> make(Services services, std::weak_ptr<ClipboardController> controller);
    PickerPanel(const PickerPanel&) = delete;
    PickerPanel& operator=(const PickerPanel&) = delete;

    // What the controller opens and closes the picker through.
    ClipboardController::PickerHost host();

    // A fresh picker; nothing while no picker may show, or without the history.
    void open();
    void hide();
    bool isVisible() const;
    // Whether the Mac's keyboard events go to the picker now.
    bool takesKeys() const { return takesKeys_->load(); }
    // The last picker's window, shown or not; none before the first opening.
    seams::ShellWindow* window() const { return window_.get(); }

  private:
    PickerPanel(Services services, std::weak_ptr<ClipboardController> controller);

    Services services_;
    std::weak_ptr<ClipboardController> controller_;
    std::unique_ptr<seams::ShellWindow> window_;
    // Read on the event system's delivering thread.
    std::shared_ptr<std::atomic<bool>> takesKeys_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace clipboardapp
