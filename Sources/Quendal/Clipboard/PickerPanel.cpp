/*
 * Opens, shows and hides the picker's window and feeds it the Mac's keyboard. A key event arrives
 * on the delivering thread, is claimed or passed on by the atomic `takesKeys_` alone, and is then
 * posted to the main queue, where the window may be touched. Each `open` replaces the window and
 * model of the previous one. The callbacks hold the panel weakly, so none of them keeps it alive.
 */
#include "Quendal/Clipboard/PickerPanel.h"

#include "Platform/Events/EventSystem.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"
#include "ViewKit/View.h"

namespace clipboardapp {

namespace ev = platform::events;

std::shared_ptr<PickerPanel> PickerPanel::make(Services services, std::weak_ptr<ClipboardController> controller) {
    support::requireService(services.makeWindow, "PickerPanel", "window maker");
    support::requireService(services.mayShow, "PickerPanel", "quitting check");
    support::requireService(services.events, "PickerPanel", "event system");
    support::requireService(services.keyEvent, "PickerPanel", "key translation");
    std::shared_ptr<PickerPanel> panel(new PickerPanel(std::move(services), std::move(controller)));
    std::weak_ptr<PickerPanel> weak = panel;
    panel->services_.events->setKeyPanelOwner(
        [weak, takes = panel->takesKeys_, toKey = panel->services_.keyEvent](const ev::SystemEvent& e) {
            // The flag is captured as its own shared pointer, so this thread can read it without
            // locking or touching the panel.
            if (!takes->load()) return false;
            runtime::mainQueue().post([weak, key = toKey(e)] {
                auto p = weak.lock();
                // Checked again because the picker may have been hidden between the claim and this
                // turn of the main queue; such a key is dropped.
                if (p && p->isVisible()) p->window_->typeKey(key);
            });
            return true;
        });
    return panel;
}

PickerPanel::PickerPanel(Services services, std::weak_ptr<ClipboardController> controller)
    : services_(std::move(services)), controller_(std::move(controller)) {}

ClipboardController::PickerHost PickerPanel::host() {
    std::weak_ptr<PickerPanel> weak = weak_from_this();
    ClipboardController::PickerHost h;
    h.open = [weak] {
        if (auto p = weak.lock()) p->open();
    };
    h.close = [weak] {
        if (auto p = weak.lock()) p->hide();
    };
    h.visible = [weak] {
        auto p = weak.lock();
        return p && p->isVisible();
    };
    return h;
}

void PickerPanel::open() {
    auto controller = controller_.lock();
    if (!controller || !services_.mayShow()) return;
    std::weak_ptr<PickerPanel> weak = weak_from_this();
    auto model = PickerModel::make(controller);
    // Weak on purpose: the panel owns the window, whose content holds the model, so a strong
    // pointer here would close a cycle.
    model->closeWindow = [weak] {
        if (auto p = weak.lock()) p->hide();
    };
    model->isKeyWindow = [weak] {
        auto p = weak.lock();
        return p && p->window_ && p->window_->isKey();
    };
    seams::WindowRequest r;
    r.kind = seams::WindowRequest::Kind::panel;
    r.title = "Clipboard";
    r.size = {PickerView::width, PickerView::height};
    r.content = viewkit::make<PickerView>(model);
    // It hid itself: the person turned to another window.
    r.onUserClose = [takes = takesKeys_] { takes->store(false); };
    // Keys stop before the old window is replaced. If no new window is made, the flag simply stays
    // false.
    takesKeys_->store(false);
    window_ = services_.makeWindow(std::move(r));
    if (!window_) return;
    window_->centreUnderPointer(0.1);
    model->reload();
    // Shown with its first listing (or after a short bound); a picker that a newer opening
    // replaced stays hidden.
    seams::ShellWindow* window = window_.get();
    model->whenFirstListed(PickerModel::firstListingBound, [weak, window] {
        auto p = weak.lock();
        // `window` is compared before it is used, as a later `open` may have destroyed the window
        // it points to.
        if (!p || !p->services_.mayShow() || p->window_.get() != window) return;
        window->show(true);
        // Set only after `show`, since keys claimed for a window not yet visible would be
        // swallowed and then dropped.
        p->takesKeys_->store(true);
    });
}

void PickerPanel::hide() {
    // Cleared first, so that no further key is claimed for a window that is going away.
    takesKeys_->store(false);
    if (window_) window_->hide();
}

bool PickerPanel::isVisible() const { return window_ && window_->isVisible(); }

} // namespace clipboardapp
