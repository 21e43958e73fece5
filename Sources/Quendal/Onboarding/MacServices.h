#pragma once
// The services of the Mac that onboarding works with while it runs: the live checks, the
// permission assistant, the gear scan, the fit report's send and the pages' copy buttons. The
// shell's onboarding wiring fills it from the one simulated Mac of the run; a test fills it
// from its own.

#include <memory>

namespace platform::system {
class SystemInfo;
}
namespace platform::permissions {
class Permissions;
}
namespace platform::workspace {
class Workspace;
}
namespace platform::accessibility {
class SimulatedWindowServer;
}
namespace platform::pasteboard {
class Pasteboard;
}
namespace platform::processes {
class ChildProcesses;
}
namespace platform::network {
class URLSession;
}
namespace platform::hid {
class HIDService;
}

namespace onboarding {

struct MacServices {
    std::shared_ptr<platform::system::SystemInfo> system;
    std::shared_ptr<platform::permissions::Permissions> permissions;
    std::shared_ptr<platform::workspace::Workspace> workspace;
    // Its screens, windows and their accessibility.
    std::shared_ptr<platform::accessibility::SimulatedWindowServer> windowServer;
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard;
    // The Mac's own tools (tccutil, afplay) and the programs started through them.
    std::shared_ptr<platform::processes::ChildProcesses> childProcesses;
    std::shared_ptr<platform::network::URLSession> session;
    // The HID devices, where the Logitech interfaces are found.
    std::shared_ptr<platform::hid::HIDService> hid;
};

} // namespace onboarding
