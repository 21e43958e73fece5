// What the shell hands onboarding: each hook is the shell's shared object or routine.

#include "Quendal/Onboarding/OnboardingShell.h"

#include "Quendal/Shell/DiagnosticsReport.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"

namespace shell::wiring {

onboarding::OnboardingShell onboardingShell() {
    onboarding::OnboardingShell s;
    s.environment = []() -> const seams::ShellEnvironment& { return Shared::environment(); };
    s.features = []() -> quendalkit::FeatureStore& { return Shared::features(); };
    s.recipes = []() -> quendalkit::RecipeStore& { return Shared::recipes(); };
    s.audio = []() -> audioapp::AudioModel& { return Shared::audio(); };
    s.model = []() -> displayapp::AppModel& { return Shared::model(); };
    s.input = []() -> input::InputController& { return Shared::input(); };
    s.windowModel = []() -> windows::WindowModel& { return Shared::windowModel(); };
    s.gear = [] { return Shared::gear(); };
    s.showWindow = [](std::optional<seams::AppPage> page, bool activate) { Shared::showWindow(page, activate); };
    s.diagnosticsReport = [] { return DiagnosticsReport::make(); };
    return onboarding::completeOnboardingShell(std::move(s));
}

} // namespace shell::wiring
