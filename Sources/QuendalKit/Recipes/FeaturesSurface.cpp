/*
 * Captures the enabled features as a list of names and applies such a list by replacing the whole
 * enabled set in one store call.
 */
#include "QuendalKit/Recipes/FeaturesSurface.h"

#include <algorithm>

namespace quendalkit {

std::optional<Data> FeaturesSurface::captureRecipeData() {
    std::vector<std::string> names;
    for (Feature f : store_->enabled()) names.emplace_back(id(f));
    // Sorted so that the same features encode alike, whatever order the store lists them in.
    std::sort(names.begin(), names.end());
    return RecipeJSON::encode(names);
}

bool FeaturesSurface::applyRecipeData(const Data& part) {
    auto names = RecipeJSON::decode<std::vector<std::string>>(part);
    if (!names) return false;
    failedToSave_ = false;
    std::set<Feature> wanted;
    for (const auto& name : *names)
        if (auto f = featureFromRawValue(name)) wanted.insert(*f);
    failedToSave_ = !store_->replaceEnabled(std::move(wanted));
    return !failedToSave_;
}

} // namespace quendalkit
