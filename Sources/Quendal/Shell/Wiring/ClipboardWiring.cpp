// The clipboard history and the floating picker panel it opens.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Events/EventSystem.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/PickerPanel.h"
#include "Quendal/Shell/RealKeyboard.h"
#include "Shortcuts/HotKeyCenter.h"

namespace shell {

namespace ev = platform::events;

clipboardapp::ClipboardController& Run::clipboard() { return *made(Stage::clipboard).clipboard; }

// Builds the history controller first, then the picker panel that needs it, and last gives the
// controller the panel's host so it can open the picker.
void Run::makeClipboard(State& s) {
    DemoMac& w = demoMac();
    clipboardapp::ClipboardController::Services services;
    services.pasteboard = w.pasteboard;
    services.workspace = w.workspace;
    services.permissions = w.permissions;
    services.poster = w.poster;
    // A plain pointer: the demo Mac keeps ownership, so its hot key center must outlive the
    // controller's use of it.
    services.hotKeys = w.hotKeyCenter.get();
    services.system = w.system;
    services.inputSources = w.inputSources;
    s.clipboard = clipboardapp::ClipboardController::make(std::move(services), s.dataDir / "clipboard.json",
                                                          s.dataDir / "Clipboard");
    // The picker floats in front of the front app as the Mac's key window.
    clipboardapp::PickerPanel::Services panel;
    // This uses setup.windows without a check, so it may run only where mayShow below has said
    // yes.
    panel.makeWindow = [this](seams::WindowRequest r) { return state().setup.windows->makeWindow(std::move(r)); };
    // Asked afresh each time, so the picker stays closed in a run without windows and once
    // quitting has begun.
    panel.mayShow = [this] { return state_ && state_->setup.windows && !state_->quitting; };
    panel.events = w.events;
    // The input sources are held by the lambda itself, since `w` is only a local reference here.
    panel.keyEvent = [sources = w.inputSources](const ev::SystemEvent& e) {
        return RealKeyboard::keyWindowEvent(e, *sources);
    };
    s.picker = clipboardapp::PickerPanel::make(std::move(panel), s.clipboard);
    s.clipboard->setPickerHost(s.picker->host());
}

} // namespace shell
