#pragma once
// Starter recipes: the first recipe proposed for this Mac's gear, and the rule
// that gives a new recipe a name no recipe has yet.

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

// `name` when `existing` does not hold it; otherwise `name`, one space and the
// smallest whole number from 2 upward whose result `existing` does not hold.
// Names are compared exactly: case, spaces and accents count.
std::string uniqueName(std::string_view name, const std::vector<std::string>& existing);

} // namespace quendalkit::StarterRecipes
