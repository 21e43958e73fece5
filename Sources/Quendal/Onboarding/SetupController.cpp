#include "Quendal/Onboarding/SetupController.h"

#include "Platform/Defaults/UserDefaults.h"

namespace onboarding {

using quendalkit::SetupProgress;
using quendalkit::SetupStep;

// ---- creation

std::shared_ptr<SetupController> SetupController::make(Services services) {
    services.onboarding = completeOnboardingShell(std::move(services.onboarding));
    return std::shared_ptr<SetupController>(new SetupController(std::move(services)));
}

SetupController::SetupController(Services services)
    : services_(std::move(services)),
      store_(services_.storeFile), taste_{services_.checker, services_.probe, services_.resetter} {
    const auto& env = services_.environment;
    // A debug window starts with the setup done, unless it is to show the setup page itself.
    const bool pageIsSetup = env.unknownPage == std::optional<std::string>("setup");
    const bool debug = env.debugWindow && !pageIsSetup;
    SetupStep initial = SetupStep::gear;
    if (debug) initial = SetupStep::complete;
    else if (env.dataDirectory) initial = SetupStep::gear;
    else if (services_.defaults && services_.defaults->boolean(welcomedKey).value_or(false))
        initial = SetupStep::complete;
    progress_ = store_.load(SetupProgress(initial));
}

void SetupController::setProgress(SetupProgress progress) {
    change([&](SetupProgress& p) { p = std::move(progress); });
}

void SetupController::stopWork() {
    run_.cancel();
    checks_.cancelWork();
    grants_.cancelWork();
    flows_.cancelWork();
}

} // namespace onboarding
