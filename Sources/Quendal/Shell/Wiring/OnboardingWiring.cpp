// The setup flow at start-up, and whether it has steps to show.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Onboarding/SetupController.h"

namespace shell {

using wiring::note;

bool Shared::setupHasStepsToShow() { return SetupController::shared().showsSetup(); }

void Shared::startSetup() {
    // The display registry, the audio device watch and the setup flow start here.
    SetupController::shared().beginLaunch();
    note("setup.start");
}

}  // namespace shell
