#pragma once
// The sheet that changes a recipe's name and icon.

#include <optional>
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
    // What the store said when it could not save the recipe; the sheet stays open.
    viewkit::State<std::optional<std::string>> problem{this};

    viewkit::Element body() const override;

  private:
    quendalkit::Recipe recipe_;
};

} // namespace recipesapp
