// The shell's side of onboarding's seam: each call is the shell's shared object or routine.

#include "Quendal/Onboarding/OnboardingShell.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Shell/DiagnosticsReport.h"
#include "Quendal/Shell/Shared.h"

namespace shell {

const seams::ShellEnvironment& OnboardingShell::environment() { return Shared::environment(); }
const std::filesystem::path& OnboardingShell::dataDirectory() { return Shared::dataDirectory(); }
quendalkit::FeatureStore& OnboardingShell::features() { return Shared::features(); }
quendalkit::RecipeStore& OnboardingShell::recipes() { return Shared::recipes(); }
seams::WindowNav& OnboardingShell::nav() { return Shared::nav(); }
audioapp::AudioModel& OnboardingShell::audio() { return Shared::audio(); }
displayapp::AppModel& OnboardingShell::model() { return Shared::model(); }
input::InputController& OnboardingShell::input() { return Shared::input(); }
windows::WindowModel& OnboardingShell::windowModel() { return Shared::windowModel(); }
clipboardapp::ClipboardController& OnboardingShell::clipboard() { return Shared::clipboard(); }
UpdateController& OnboardingShell::updates() { return Shared::updates(); }

std::shared_ptr<platform::defaults::UserDefaults> OnboardingShell::defaults() { return Shared::world().defaults; }
std::shared_ptr<platform::system::SystemInfo> OnboardingShell::system() { return Shared::world().system; }
std::shared_ptr<platform::permissions::Permissions> OnboardingShell::permissions() { return Shared::world().permissions; }
std::shared_ptr<platform::workspace::Workspace> OnboardingShell::workspace() { return Shared::world().workspace; }
std::shared_ptr<platform::accessibility::SimulatedWindowServer> OnboardingShell::windowServer() { return Shared::world().windowServer; }
std::shared_ptr<platform::pasteboard::Pasteboard> OnboardingShell::pasteboard() { return Shared::world().pasteboard; }
// The world's tools, installed as the process's (where a test may put real ones in their place).
std::shared_ptr<platform::processes::ChildProcesses> OnboardingShell::childProcesses() {
    Shared::world();
    return platform::processes::childProcesses();
}
std::shared_ptr<platform::network::URLSession> OnboardingShell::session() { return Shared::world().session; }

void OnboardingShell::showWindow(std::optional<seams::AppPage> page, bool activate) { Shared::showWindow(page, activate); }
seams::ShellWindow* OnboardingShell::window() { return Shared::window(); }
std::optional<viewkit::Rect> OnboardingShell::beginPermissionGuide() { return Shared::beginPermissionGuide(); }
void OnboardingShell::endPermissionGuide(bool returnToApp) { Shared::endPermissionGuide(returnToApp); }
seams::WindowSystem* OnboardingShell::windowSystem() { return Shared::windowSystem(); }
seams::ScreenMapping OnboardingShell::screenMapping() { return Shared::screenMapping(); }
std::unique_ptr<seams::ShellWindow> OnboardingShell::makeListedWindow(seams::WindowRequest request, int pid, std::int64_t layer) {
    return Shared::makeListedWindow(std::move(request), pid, layer);
}
void OnboardingShell::openURL(const std::string& url) { Shared::openURL(url); }
void OnboardingShell::revealAppBundle() { Shared::revealAppBundle(); }

void OnboardingShell::noteLeaving() { Shared::noteLeaving(); }
void OnboardingShell::requestQuit() { Shared::requestQuit(); }
std::string OnboardingShell::diagnosticsReport() { return DiagnosticsReport::make(); }

}  // namespace shell
