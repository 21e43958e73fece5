#include "QuendalKit/Recipes/FeaturesSurface.h"

#include <algorithm>

namespace quendalkit {

std::optional<Data> FeaturesSurface::captureRecipeData() {
    std::vector<std::string> names;
    for (Feature f : store_->enabled()) names.emplace_back(id(f));
    std::sort(names.begin(), names.end());
    return RecipeJSON::encode(names);
}

bool FeaturesSurface::applyRecipeData(const Data& part) {
    auto names = RecipeJSON::decode<std::vector<std::string>>(part);
    if (!names) return false;
    std::set<Feature> wanted;
    for (const auto& name : *names)
        if (auto f = featureFromRawValue(name)) wanted.insert(*f);
    for (Feature f : allFeatures) store_->setEnabled(f, wanted.contains(f));
    return true;
}

} // namespace quendalkit
