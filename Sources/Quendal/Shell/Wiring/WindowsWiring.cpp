// The window model over the simulated Mac's window server, workspace and hot keys.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Quendal/Windows/WindowModel.h"
#include "WindowCore/WindowManager.h"

namespace shell {

windows::WindowModel& Run::windowModel() { return *made(Stage::windowModel).windowModel; }

void Run::makeWindowModel(State& s) {
    DemoMac& w = demoMac();
    windowcore::WindowManager::Services services;
    services.workspace = w.workspace;
    services.accessibility = w.windowServer;
    services.screens = w.windowServer;
    services.hotKeys = w.hotKeyCenter.get();
    s.windowModel = std::make_shared<windows::WindowModel>(
        s.dataDir / "windows.json", std::make_shared<windowcore::WindowManager>(std::move(services)));
}

} // namespace shell
