#pragma once
// What onboarding asks of the shell: the shared models it checks and sets up, the simulated
// Mac's services it reads, and the shell's windows and routines it uses. Declared here and
// defined by the shell (Shell/Wiring/OnboardingSeam.cpp), so that onboarding includes nothing
// of the shell while the shell, the composition root, includes onboarding.

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Seams/WindowSystem.h"
#include "ViewKit/Geometry.h"

#include <cstdint>
#include <filesystem>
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
namespace clipboardapp {
class ClipboardController;
}
namespace platform::defaults {
class UserDefaults;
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

namespace seams {
class WindowNav;
}

namespace shell {

class UpdateController;

struct OnboardingShell {
    // ---- the shell's shared objects, each made on first use
    static const seams::ShellEnvironment& environment();
    static const std::filesystem::path& dataDirectory();
    static quendalkit::FeatureStore& features();
    static quendalkit::RecipeStore& recipes();
    static seams::WindowNav& nav();
    static audioapp::AudioModel& audio();
    static displayapp::AppModel& model();
    static input::InputController& input();
    static windows::WindowModel& windowModel();
    static clipboardapp::ClipboardController& clipboard();
    static UpdateController& updates();

    // ---- the simulated Mac the app runs on
    static std::shared_ptr<platform::defaults::UserDefaults> defaults();
    static std::shared_ptr<platform::system::SystemInfo> system();
    static std::shared_ptr<platform::permissions::Permissions> permissions();
    static std::shared_ptr<platform::workspace::Workspace> workspace();
    // Its screens, windows and their accessibility.
    static std::shared_ptr<platform::accessibility::SimulatedWindowServer> windowServer();
    static std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard();
    // The Mac's own tools (tccutil, afplay) and the programs started through them.
    static std::shared_ptr<platform::processes::ChildProcesses> childProcesses();
    static std::shared_ptr<platform::network::URLSession> session();

    // ---- windows
    // Opens the main window on `page` (its current page when none is given) and brings it in
    // front; `activate` also activates the application and makes the window key.
    static void showWindow(std::optional<seams::AppPage> page, bool activate);
    // The main window, or none when it does not exist.
    static seams::ShellWindow* window();
    // The permission assistant's guide mode: begin returns the frame of the window that stepped
    // aside, none when neither the drawer nor the main window was visible.
    static std::optional<viewkit::Rect> beginPermissionGuide();
    static void endPermissionGuide(bool returnToApp);
    // None in a windowless shell.
    static seams::WindowSystem* windowSystem();
    static seams::ScreenMapping screenMapping();
    // A window that also stands in the simulated window server's list as a window of `pid`.
    static std::unique_ptr<seams::ShellWindow> makeListedWindow(seams::WindowRequest request, int pid, std::int64_t layer = 0);
    // Opens a link the way the simulated Mac's workspace does.
    static void openURL(const std::string& url);
    static void revealAppBundle();

    // ---- routines
    // The save bar's end of an editing visit.
    static void noteLeaving();
    // The normal quit path.
    static void requestQuit();
    // The application's plain-text diagnostics report.
    static std::string diagnosticsReport();
};

}  // namespace shell
