// The window model over the simulated Mac's window server.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Accessibility/DemoDesk.h"
#include "Quendal/Windows/WindowModel.h"
#include "WindowCore/WindowManager.h"

namespace shell {

windows::WindowModel& Shared::windowModel() {
    auto& s = state();
    if (!s.windowModel) {
        platform::accessibility::demo::installShared();
        s.windowModel = std::make_shared<windows::WindowModel>(s.dataDir / "windows.json",
                                                               std::make_shared<windowcore::WindowManager>());
    }
    return *s.windowModel;
}

}  // namespace shell
