#pragma once
// Starter recipes: the first recipe proposed for this Mac's gear.

#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/Onboarding/StarterPlan.h"

#include <string>
#include <string_view>
#include <vector>

namespace quendalkit::StarterRecipes {

// The plan for one scan: a pure function of the scan and the flag, so the same scan always
// gives the same plan with the same line ids. The setup flow builds it with `firstSetup` true,
// the welcome page with false (the microphone source and clipboard lines then start on, and
// the equalizer line is left out). Never fails; any thread.
StarterPlan plan(const GearScan& scan, bool firstSetup);

} // namespace quendalkit::StarterRecipes
