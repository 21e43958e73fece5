#pragma once
// Applying a starter plan: the accepted lines become live settings (features, window drawer
// buttons, keep-awake tones, input pinning, the microphone source, input presets, the
// equalizer) and a new recipe tied to the gear connected now, with a backup of every recipe
// part as it was before, so the whole apply can be put back with
// RecipeStore::restoreBeforeTake(backup, recipeID). Main queue only.

#include "Quendal/Onboarding/OnboardingShell.h"
#include "QuendalKit/Onboarding/StarterPlan.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "Support/UUID.h"

#include <optional>
#include <set>
#include <string>

namespace onboarding {

class Starter {
  public:
    struct Applied {
        support::UUID recipeID;
        std::string name;
        quendalkit::PartMap backup; // every registered surface's part before the apply
    };

    // Applies the lines of `plan` whose id is in `accepted`, as one replacement of the live
    // settings. With `firstSetup` the enabled features become exactly those of the accepted
    // lines; otherwise the plan's off features are switched off and the accepted ones on.
    // `name` is used as given; without one the plan's name is made unique among the recipes.
    // None when the recipe store refused to replace the live settings (nothing changed).
    // The settings, recipes and gear are the shell's, as `shell` hands them.
    static std::optional<Applied> apply(const OnboardingShell& shell, const quendalkit::StarterPlan& plan,
                                        const std::set<std::string>& accepted, bool firstSetup,
                                        std::optional<std::string> name = std::nullopt);

    // The most window actions a starter line puts in the drawer.
    static constexpr std::size_t maxDrawerActions = 16;
};

} // namespace onboarding
