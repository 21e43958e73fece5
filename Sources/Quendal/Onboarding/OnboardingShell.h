#pragma once
// What onboarding asks of the shell while it runs: the shared models the setup checks and sets
// up, the gear connected now, and the few windows and routines its pages use. The shell hands
// one to what it makes (Shell/Wiring/OnboardingSeam.cpp): the setup controller, the welcome page,
// the starter and the gear scan, so that onboarding includes nothing of the shell while the
// shell, the composition root, includes onboarding. The simulated Mac's services are not asked
// for here: they come in MacServices.h. Each model hook gives the shell's object, made on first
// use.
//
//     Starter::apply(shell, plan, accepted, true, "Desk");

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "QuendalKit/Recipes/Recipe.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {
class FeatureStore;
class RecipeStore;
} // namespace quendalkit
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

namespace onboarding {

struct OnboardingShell {
    // ---- the shell's shared objects
    std::function<const seams::ShellEnvironment&()> environment;
    std::function<quendalkit::FeatureStore&()> features;
    std::function<quendalkit::RecipeStore&()> recipes;
    std::function<audioapp::AudioModel&()> audio;
    std::function<displayapp::AppModel&()> model;
    std::function<input::InputController&()> input;
    std::function<windows::WindowModel&()> windowModel;
    // The gear connected right now, read again on every call (QuendalKit/Recipes/Gear.h).
    std::function<std::vector<quendalkit::DeviceSignature>()> gear;

    // ---- windows and routines
    // Opens the main window on `page` (its current page when none is given) and brings it in
    // front; `activate` also activates the application and makes the window key.
    std::function<void(std::optional<seams::AppPage> page, bool activate)> showWindow;
    // The application's plain-text diagnostics report.
    std::function<std::string()> diagnosticsReport;
};

// `shell` with every hook checked: one left empty is refused here, by name.
OnboardingShell completeOnboardingShell(OnboardingShell shell);

} // namespace onboarding
