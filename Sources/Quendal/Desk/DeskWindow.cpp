#include "Quendal/Desk/DeskWindow.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Seams/AppInfo.h"
#include "ViewKit/ViewKit.h"

namespace desk {

std::string windowTitle() { return std::string("Simulated desk — not part of ") + shell::AppInfo::name; }

DeskModel::Services processServices(std::shared_ptr<platform::audio::SimulatedAudioHardware> audio,
                                    std::shared_ptr<platform::displays::SimulatedDisplays> displays,
                                    std::shared_ptr<platform::hid::SimulatedHIDService> hid,
                                    std::shared_ptr<const platform::hid::demo::Desk> logitech) {
    DeskModel::Services s;
    s.audio = std::move(audio);
    s.displays = std::move(displays);
    s.hid = std::move(hid);
    s.logitech = std::move(logitech);
    // Each is the simulated Mac's unless a test installed another kind; then the desk leaves it out.
    s.workspace = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(platform::workspace::sharedWorkspace());
    s.pasteboard = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(platform::pasteboard::generalPasteboard());
    s.events = std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
    s.windows = platform::accessibility::sharedWindowServer();
    return s;
}

shell::WindowRequest windowRequest(std::shared_ptr<DeskModel> model) {
    shell::WindowRequest r;
    r.kind = shell::WindowRequest::Kind::main;
    r.title = windowTitle();
    r.size = {DeskView::width, DeskView::height};
    r.content = viewkit::make<DeskView>(std::move(model));
    return r;
}

}  // namespace desk
