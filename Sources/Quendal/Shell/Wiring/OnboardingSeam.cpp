// The shell's side of onboarding's seam: each call is the shell's shared object or routine.

#include "Quendal/Onboarding/OnboardingShell.h"

#include "Quendal/Shell/DiagnosticsReport.h"
#include "Quendal/Shell/Shared.h"

namespace onboarding {

using shell::Shared;

const seams::ShellEnvironment& OnboardingShell::environment() { return Shared::environment(); }
quendalkit::FeatureStore& OnboardingShell::features() { return Shared::features(); }
quendalkit::RecipeStore& OnboardingShell::recipes() { return Shared::recipes(); }
audioapp::AudioModel& OnboardingShell::audio() { return Shared::audio(); }
displayapp::AppModel& OnboardingShell::model() { return Shared::model(); }
input::InputController& OnboardingShell::input() { return Shared::input(); }
windows::WindowModel& OnboardingShell::windowModel() { return Shared::windowModel(); }

void OnboardingShell::showWindow(std::optional<seams::AppPage> page, bool activate) {
    Shared::showWindow(page, activate);
}
std::string OnboardingShell::diagnosticsReport() { return shell::DiagnosticsReport::make(); }

} // namespace onboarding
