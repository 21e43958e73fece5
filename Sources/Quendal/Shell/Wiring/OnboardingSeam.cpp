// What the shell hands onboarding: each hook is the shell's shared object or routine.

#include "Quendal/Onboarding/OnboardingShell.h"

#include "Quendal/Shell/DiagnosticsReport.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"

namespace shell::wiring {

// The hooks hold `run` by reference, so it must outlive the returned shell. Each one calls its
// accessor when it is used, so filling them in here makes no model early.
onboarding::OnboardingShell onboardingShell(Run& run) {
    onboarding::OnboardingShell s;
    // The written reference return type matters: without it the lambda would return by value
    // instead of handing over the shared object.
    s.environment = [&run]() -> const seams::ShellEnvironment& { return run.environment(); };
    s.features = [&run]() -> quendalkit::FeatureStore& { return run.features(); };
    s.recipes = [&run]() -> quendalkit::RecipeStore& { return run.recipes(); };
    s.audio = [&run]() -> audioapp::AudioModel& { return run.audio(); };
    s.model = [&run]() -> displayapp::AppModel& { return run.displayModel(); };
    s.input = [&run]() -> input::InputController& { return run.input(); };
    s.windowModel = [&run]() -> windows::WindowModel& { return run.windowModel(); };
    s.gear = [&run] { return run.gear(); };
    s.showWindow = [&run](std::optional<seams::AppPage> page, bool activate) { run.showWindow(page, activate); };
    s.diagnosticsReport = [&run] { return DiagnosticsReport::make(run); };
    // The hooks are moved out here, so a new one belongs above this line.
    return onboarding::completeOnboardingShell(std::move(s));
}

} // namespace shell::wiring
