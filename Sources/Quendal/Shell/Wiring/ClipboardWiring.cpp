// The clipboard history and the floating picker panel it opens.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <atomic>

#include "Platform/Events/EventSystem.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"
#include "Quendal/Shell/RealKeyboard.h"
#include "Runtime/Runtime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "ViewKit/View.h"

namespace shell {

using wiring::slot;

namespace ev = platform::events;

clipboardapp::ClipboardController& Shared::clipboard() {
    auto& s = state();
    if (!s.clipboard) {
        DemoMac& w = world();
        clipboardapp::ClipboardController::Services services;
        services.pasteboard = w.pasteboard;
        services.workspace = w.workspace;
        services.permissions = w.permissions;
        services.poster = w.poster;
        services.hotKeys = w.hotKeyCenter.get();
        services.system = w.system;
        services.inputSources = w.inputSources;
        s.clipboard = clipboardapp::ClipboardController::make(std::move(services), s.dataDir / "clipboard.json",
                                                              s.dataDir / "Clipboard");
        std::weak_ptr<clipboardapp::ClipboardController> weak = s.clipboard;
        // The picker floats in front of the front app as the Mac's key window: while it shows,
        // what is typed on the Mac's keyboard goes to it (on the main queue, where it lives).
        auto pickerTakesKeys = std::make_shared<std::atomic<bool>>(false);
        w.events->setKeyPanelOwner([pickerTakesKeys, sources = w.inputSources](const ev::SystemEvent& e) {
            if (!pickerTakesKeys->load()) return false;
            runtime::mainQueue().post([key = RealKeyboard::keyWindowEvent(e, *sources)] {
                if (slot() && slot()->picker && slot()->picker->isVisible()) slot()->picker->typeKey(key);
            });
            return true;
        });
        auto hidePicker = [pickerTakesKeys] {
            pickerTakesKeys->store(false);
            if (slot() && slot()->picker) slot()->picker->hide();
        };
        clipboardapp::ClipboardController::PickerHost host;
        host.open = [weak, pickerTakesKeys, hidePicker] {
            auto controller = weak.lock();
            auto& st = state();
            if (!controller || !st.setup.windows || st.quitting) return;
            // Every opening is a fresh picker: an empty search, All, the first clip selected.
            auto model = clipboardapp::PickerModel::make(controller);
            model->closeWindow = hidePicker;
            model->isKeyWindow = [] { return slot() && slot()->picker && slot()->picker->isKey(); };
            seams::WindowRequest r;
            r.kind = seams::WindowRequest::Kind::panel;
            r.title = "Clipboard";
            r.size = {clipboardapp::PickerView::width, clipboardapp::PickerView::height};
            r.content = viewkit::make<clipboardapp::PickerView>(model);
            // It hid itself: the person turned to another window.
            r.onUserClose = [pickerTakesKeys] { pickerTakesKeys->store(false); };
            pickerTakesKeys->store(false);
            st.picker = st.setup.windows->makeWindow(std::move(r));
            st.picker->centreUnderPointer(0.1);
            model->reload();
            // Shown with its first listing (or after a short bound), never on an empty list
            // that only means "not listed yet".
            seams::ShellWindow* window = st.picker.get();
            model->whenFirstListed(clipboardapp::PickerModel::firstListingBound, [window, pickerTakesKeys] {
                if (!slot() || slot()->quitting || slot()->picker.get() != window) return;
                window->show(true);
                pickerTakesKeys->store(true);
            });
        };
        host.close = hidePicker;
        host.visible = [] { return slot() && slot()->picker && slot()->picker->isVisible(); };
        s.clipboard->setPickerHost(std::move(host));
    }
    return *s.clipboard;
}

} // namespace shell
