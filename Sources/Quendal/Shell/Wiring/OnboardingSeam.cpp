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
#include "Quendal/Shell/Wiring/OnboardingWiring.h"

namespace onboarding {

using shell::Shared;

const seams::ShellEnvironment& OnboardingShell::environment() { return Shared::environment(); }
quendalkit::FeatureStore& OnboardingShell::features() { return Shared::features(); }
quendalkit::RecipeStore& OnboardingShell::recipes() { return Shared::recipes(); }
audioapp::AudioModel& OnboardingShell::audio() { return Shared::audio(); }
displayapp::AppModel& OnboardingShell::model() { return Shared::model(); }
input::InputController& OnboardingShell::input() { return Shared::input(); }
windows::WindowModel& OnboardingShell::windowModel() { return Shared::windowModel(); }

std::shared_ptr<platform::system::SystemInfo> OnboardingShell::system() { return Shared::world().system; }
std::shared_ptr<platform::permissions::Permissions> OnboardingShell::permissions() { return Shared::world().permissions; }
std::shared_ptr<platform::workspace::Workspace> OnboardingShell::workspace() { return Shared::world().workspace; }
std::shared_ptr<platform::accessibility::SimulatedWindowServer> OnboardingShell::windowServer() { return Shared::world().windowServer; }
std::shared_ptr<platform::pasteboard::Pasteboard> OnboardingShell::pasteboard() { return Shared::world().pasteboard; }
std::shared_ptr<platform::processes::ChildProcesses> OnboardingShell::childProcesses() { return shell::wiring::childProcesses(); }
std::shared_ptr<platform::network::URLSession> OnboardingShell::session() { return Shared::world().session; }

void OnboardingShell::showWindow(std::optional<seams::AppPage> page, bool activate) { Shared::showWindow(page, activate); }
std::string OnboardingShell::diagnosticsReport() { return shell::DiagnosticsReport::make(); }

}  // namespace onboarding
