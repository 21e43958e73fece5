#pragma once
// What the app's setup controller and the permission assistant's window are made from, over
// the shell's shared objects and the simulated Mac (OnboardingWiring.cpp). A test makes its own
// controller from the same services with a few of them changed.

#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupController.h"

#include <memory>

namespace platform::processes {
class ChildProcesses;
}

namespace shell::wiring {

onboarding::SetupController::Services setupServices();
onboarding::GrantGuide::Services grantGuideServices();
// The simulated Mac's tools, installed as the process's (where a test may put real ones in
// their place).
std::shared_ptr<platform::processes::ChildProcesses> childProcesses();

}  // namespace shell::wiring
