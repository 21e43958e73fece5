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

namespace shell::wiring {

onboarding::SetupController::Services setupServices();
onboarding::GrantGuide::Services grantGuideServices();
// The services of the world's simulated Mac that onboarding works with.
onboarding::MacServices onboardingMac();
// The shell's shared objects and routines that onboarding works with (OnboardingSeam.cpp).
onboarding::OnboardingShell onboardingShell();
// The setup's grant reader over the world's Mac and the shell's audio model.
std::shared_ptr<onboarding::SetupPermissionChecker> setupPermissionChecker();

} // namespace shell::wiring
