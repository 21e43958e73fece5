/*
 * Wires a window manager to an in-memory window server, workspace and keyboard, so a test can
 * press keys or perform actions and read the resulting frames back. One server object stands for
 * both the accessibility service and the screens, so windows and displays share one state. The
 * world is populated before the manager is built, and work queued by a key press waits until rt is
 * run.
 */
#pragma once
// A simulated Mac with the demo desk's windows, a keyboard for hot keys and a window manager
// acting on it, all in virtual time.

#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "WindowCore/WindowManager.h"

#include <ostream>

namespace platform::accessibility {
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
} // namespace platform::accessibility

struct Desk {
    runtime::TestRuntime rt;
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<platform::accessibility::SimulatedWindowServer> server =
        platform::accessibility::SimulatedWindowServer::make();
    std::shared_ptr<platform::events::SimulatedHotKeys> keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    // Declared last, so it is destroyed first: it is handed a plain pointer to center, which must
    // outlive it.
    std::unique_ptr<windowcore::WindowManager> manager;

    explicit Desk(const std::vector<platform::accessibility::ScreenSpec>& screens =
                      platform::accessibility::demo::deskScreens()) {
        platform::accessibility::demo::populate(*server, *workspace, screens);
        manager = std::make_unique<windowcore::WindowManager>(
            windowcore::WindowManager::Services{workspace, server, server, &center});
    }

    platform::workspace::RunningApp app(std::string_view bundle) const {
        for (const auto& a : workspace->runningApplications())
            if (a.bundleIdentifier == bundle) return a;
        // No match gives a default-constructed app, whose pid belongs to none of the listed
        // applications.
        return {};
    }
    void bringToFront(std::string_view bundle) { workspace->activate(app(bundle).pid); }
    // The front application's focused window's frame.
    platform::accessibility::Rect frontFrame() const {
        // Needs a front application with a focused window, since both optionals are dereferenced.
        const auto front = workspace->frontmostApplication();
        return *server->frame(front->pid, *server->focusedWindow(front->pid));
    }
};
