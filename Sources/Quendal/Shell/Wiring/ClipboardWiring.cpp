// The clipboard history and the floating picker panel it opens.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"
#include "ViewKit/View.h"

namespace shell {

using wiring::slot;

clipboardapp::ClipboardController& Shared::clipboard() {
    auto& s = state();
    if (!s.clipboard) {
        s.clipboard = clipboardapp::ClipboardController::make(clipboardapp::ClipboardController::Services{},
                                                              s.dataDir / "clipboard.json", s.dataDir / "Clipboard");
        std::weak_ptr<clipboardapp::ClipboardController> weak = s.clipboard;
        clipboardapp::ClipboardController::PickerHost host;
        host.open = [weak] {
            auto controller = weak.lock();
            auto& st = state();
            if (!controller || !st.setup.windows || st.quitting) return;
            // Every opening is a fresh picker: an empty search, All, the first clip selected.
            auto model = clipboardapp::PickerModel::make(controller);
            model->closeWindow = [] {
                if (slot() && slot()->picker) slot()->picker->hide();
            };
            model->isKeyWindow = [] { return slot() && slot()->picker && slot()->picker->isKey(); };
            WindowRequest r;
            r.kind = WindowRequest::Kind::panel;
            r.title = "Clipboard";
            r.size = {clipboardapp::PickerView::width, clipboardapp::PickerView::height};
            r.content = viewkit::make<clipboardapp::PickerView>(model);
            st.picker = st.setup.windows->makeWindow(std::move(r));
            st.picker->centreUnderPointer(0.1);
            model->reload();
            // Shown with its first listing (or after a short bound), never on an empty list
            // that only means "not listed yet".
            ShellWindow* window = st.picker.get();
            model->whenFirstListed(clipboardapp::PickerModel::firstListingBound, [window] {
                if (slot() && !slot()->quitting && slot()->picker.get() == window) window->show(true);
            });
        };
        host.close = [] {
            if (slot() && slot()->picker) slot()->picker->hide();
        };
        host.visible = [] { return slot() && slot()->picker && slot()->picker->isVisible(); };
        s.clipboard->setPickerHost(std::move(host));
    }
    return *s.clipboard;
}

}  // namespace shell
