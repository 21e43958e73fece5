#pragma once
// What onboarding asks of the shell while it runs: the shared models the setup checks and sets
// up, and the few windows and routines its pages use. The simulated Mac's services are not
// asked for here: the shell's onboarding wiring hands them to onboarding's objects
// (MacServices.h). Declared here and defined by the shell (Shell/Wiring/OnboardingSeam.cpp), so
// that onboarding includes nothing of the shell while the shell, the composition root, includes
// onboarding. The onboarding's own objects are made and connected by the shell's onboarding
// wiring (Shell/Wiring/OnboardingWiring.cpp).

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellEnvironment.h"

#include <optional>
#include <string>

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
    // ---- the shell's shared objects, each made on first use
    static const seams::ShellEnvironment& environment();
    static quendalkit::FeatureStore& features();
    static quendalkit::RecipeStore& recipes();
    static audioapp::AudioModel& audio();
    static displayapp::AppModel& model();
    static input::InputController& input();
    static windows::WindowModel& windowModel();

    // ---- windows and routines
    // Opens the main window on `page` (its current page when none is given) and brings it in
    // front; `activate` also activates the application and makes the window key.
    static void showWindow(std::optional<seams::AppPage> page, bool activate);
    // The application's plain-text diagnostics report.
    static std::string diagnosticsReport();
};

} // namespace onboarding
