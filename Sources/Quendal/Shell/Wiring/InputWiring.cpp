// The key and mouse remapping controller and its command list.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "InputCore/HIDUtil.h"
#include "InputCore/WorkspaceInputHost.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Input/SystemActions.h"
#include "Quendal/Windows/WindowModel.h"

namespace shell {

input::InputController& Run::input() { return *made(Stage::input).input; }

void Run::makeInput(State& s) {
    DemoMac& w = demoMac();
    input::InputController::Services services;
    services.file = s.dataDir / "input.json";
    services.events = w.events;
    services.hid = w.hid;
    services.hidutil = w.hidutil.get();
    services.workspace = w.workspace;
    services.accessibility = w.windowServer;
    services.inputSources = w.inputSources;
    services.dock = w.dock;
    services.processes = w.runner;
    services.permissions = w.permissions;
    // "Open app" outputs bring the app up from the Mac's disk.
    inputcore::WorkspaceInputHost::Openers openers;
    openers.applicationPath = [workspace = w.workspace](const std::string& bundleID) -> std::optional<std::string> {
        if (auto app = workspace->application(bundleID)) return app->path;
        return std::nullopt;
    };
    openers.openApplication = [workspace = w.workspace](const std::string& path) {
        auto simulated = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(workspace);
        if (auto app = workspace->applicationAt(path); app && simulated)
            simulated->activate(app->bundleIdentifier, app->displayName);
    };
    services.host = std::make_shared<inputcore::WorkspaceInputHost>(w.workspace, w.permissions, std::move(openers));
    services.showWindow = [this] { showWindow(std::nullopt, true); };
    // The Karabiner-Elements file is picked with the main window's open panel, in the demo Mac's
    // person's folders.
    services.chooseFile = [this](const std::filesystem::path& start,
                                 const std::string& message) -> std::optional<std::filesystem::path> {
        viewkit::OpenPanelRequest request;
        request.allowedContentTypes = {"public.json"};
        request.directory = start.string();
        request.message = message;
        request.showsHiddenFiles = true;
        return openPanelNow(std::move(request));
    };
    services.homeFolder = [this] { return personHome(); };
    s.input = input::InputController::make(std::move(services));
    // "clipboard.open" opens the picker as its hot key does; "window.…" acts on the front
    // window through the window model. Both are looked up when they run.
    s.input->commands = input::commandList(
        s.input,
        [this] {
            if (state_ && !state_->quitting) clipboard().togglePicker();
        },
        [this](windowcore::WindowAction action) {
            if (state_ && !state_->quitting) static_cast<void>(windowModel().perform(action));
        });
}

} // namespace shell
