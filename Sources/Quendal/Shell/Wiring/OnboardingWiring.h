#pragma once
// What the app's setup controller and the permission assistant's window are made from, over
// the shell's shared objects and the simulated Mac (OnboardingWiring.cpp). A test makes its own
// controller from the same services with a few of them changed.

#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/MacServices.h"
#include "Quendal/Onboarding/OnboardingShell.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Onboarding/SetupController.h"

#include <memory>

namespace shell {
class Run;
}

namespace shell::wiring {

// Each over `run`'s objects and routines.
onboarding::SetupController::Services setupServices(Run& run);
onboarding::GrantGuide::Services grantGuideServices(Run& run);
// The services of the run's simulated Mac that onboarding works with.
onboarding::MacServices onboardingMac(Run& run);
// The run's objects and routines that onboarding works with (OnboardingSeam.cpp).
onboarding::OnboardingShell onboardingShell(Run& run);
// The setup's grant reader over the run's Mac and audio model.
std::shared_ptr<onboarding::SetupPermissionChecker> setupPermissionChecker(Run& run);

} // namespace shell::wiring
