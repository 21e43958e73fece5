#pragma once
// The sheet that changes a recipe's name and icon.

#include <string>

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

namespace recipesapp {

class RenameRecipeSheet final : public viewkit::View {
  public:
    explicit RenameRecipeSheet(quendalkit::Recipe recipe);

    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss;
    viewkit::State<std::string> name{this};
    viewkit::State<std::string> symbol{this};

    viewkit::Element body() const override;

  private:
    quendalkit::Recipe recipe_;
};

}  // namespace recipesapp
