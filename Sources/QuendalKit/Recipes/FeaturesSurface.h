#pragma once
// The recipe surface of the installed features ("features", "Installed features"): a JSON
// array of the raw names of the enabled features, sorted.

#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeSurface.h"

#include <memory>

namespace quendalkit {

class FeaturesSurface final : public RecipeSurface {
  public:
    explicit FeaturesSurface(std::shared_ptr<FeatureStore> store) : store_(std::move(store)) {}

    std::string recipeKey() const override { return "features"; }
    std::string recipeTitle() const override { return "Installed features"; }
    std::optional<Data> captureRecipeData() override;
    // Names that are no feature are skipped; every feature not named is switched off.
    bool applyRecipeData(const Data& part) override;
    bool failedToSave() const override { return failedToSave_; }

    const std::shared_ptr<FeatureStore>& store() const { return store_; }

  private:
    std::shared_ptr<FeatureStore> store_;
    bool failedToSave_ = false;
};

} // namespace quendalkit
