/*
 * Checks a table of hooks in one pass and hands it back, so that a hook left empty shows up when
 * the table is completed and not at its first call.
 */
#include "Quendal/Onboarding/OnboardingShell.h"

#include "Support/Required.h"

namespace onboarding {

OnboardingShell completeOnboardingShell(OnboardingShell shell) {
    // Goes into each check together with the hook's own name; a hook added to the struct needs its
    // own line below.
    constexpr std::string_view owner = "OnboardingShell";
    support::requireService(shell.environment, owner, "environment");
    support::requireService(shell.features, owner, "features");
    support::requireService(shell.recipes, owner, "recipes");
    support::requireService(shell.audio, owner, "audio");
    support::requireService(shell.model, owner, "model");
    support::requireService(shell.input, owner, "input");
    support::requireService(shell.windowModel, owner, "windowModel");
    support::requireService(shell.gear, owner, "gear");
    support::requireService(shell.showWindow, owner, "showWindow");
    support::requireService(shell.diagnosticsReport, owner, "diagnosticsReport");
    return shell;
}

} // namespace onboarding
