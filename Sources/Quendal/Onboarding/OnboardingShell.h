#pragma once
// What onboarding asks of the shell while it runs: the shared models the setup checks and sets
// up, the simulated Mac's services the live checks read, and the few windows and routines its
// pages use. Declared here and defined by the shell (Shell/Wiring/OnboardingSeam.cpp), so that
// onboarding includes nothing of the shell while the shell, the composition root, includes
// onboarding. The onboarding's own objects are made and connected by the shell's onboarding
// wiring (Shell/Wiring/OnboardingWiring.cpp).

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellEnvironment.h"

#include <memory>
#include <optional>
#include <string>

namespace quendalkit {
class FeatureStore;
class RecipeStore;
}
namespace audioapp {
class AudioModel;
}
namespace displayapp {
class AppModel;
}
namespace input {
class InputController;
}
namespace windows {
class WindowModel;
}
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

namespace onboarding {

struct OnboardingShell {
    // ---- the shell's shared objects, each made on first use
    static const seams::ShellEnvironment& environment();
    static quendalkit::FeatureStore& features();
    static quendalkit::RecipeStore& recipes();
    static audioapp::AudioModel& audio();
    static displayapp::AppModel& model();
    static input::InputController& input();
    static windows::WindowModel& windowModel();

    // ---- the simulated Mac the app runs on
    static std::shared_ptr<platform::system::SystemInfo> system();
    static std::shared_ptr<platform::permissions::Permissions> permissions();
    static std::shared_ptr<platform::workspace::Workspace> workspace();
    // Its screens, windows and their accessibility.
    static std::shared_ptr<platform::accessibility::SimulatedWindowServer> windowServer();
    static std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard();
    // The Mac's own tools (tccutil, afplay) and the programs started through them.
    static std::shared_ptr<platform::processes::ChildProcesses> childProcesses();
    static std::shared_ptr<platform::network::URLSession> session();

    // ---- windows and routines
    // Opens the main window on `page` (its current page when none is given) and brings it in
    // front; `activate` also activates the application and makes the window key.
    static void showWindow(std::optional<seams::AppPage> page, bool activate);
    // The application's plain-text diagnostics report.
    static std::string diagnosticsReport();
};

}  // namespace onboarding
