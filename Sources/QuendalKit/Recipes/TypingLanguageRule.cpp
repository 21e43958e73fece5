#include "QuendalKit/Recipes/TypingLanguageRule.h"

namespace quendalkit {

void TypingLanguageRule::observe(const std::optional<std::string>& sourceID, bool recipeActive) {
    if (sourceID) {
        // The first source ever seen never counts as a change by hand.
        if (lastSourceID && *lastSourceID != *sourceID && recipeActive) manualOverride = true;
        lastSourceID = *sourceID;
    }
    if (!recipeActive) manualOverride = false;
}

bool TypingLanguageRule::permitsSwitch(bool automatic) {
    if (automatic) return !manualOverride;
    manualOverride = false;
    return true;
}

void TypingLanguageRule::selectedByRecipe(std::string sourceID) { lastSourceID = std::move(sourceID); }

} // namespace quendalkit
