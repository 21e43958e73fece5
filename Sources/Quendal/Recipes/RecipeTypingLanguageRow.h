#pragma once
// The typing-language row of a recipe's details: what the recipe switches the keyboard to
// when it is applied, a picker to choose it, and "Turn it on" for an installed source that is
// off. Choosing only stores the choice in the recipe; the switch happens on the next apply.

#include <optional>
#include <string>

#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Seams/ShellActions.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/View.h"

namespace recipesapp {

class RecipeTypingLanguageRow final : public viewkit::View {
  public:
    explicit RecipeTypingLanguageRow(quendalkit::Recipe recipe) : recipe_(std::move(recipe)) {}

    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::Environment<TypingLanguageController> language{this};
    // The shell's actions: where a failure to turn a source on is told.
    seams::ShellActionsValue shell{this};

    viewkit::Element body() const override;

  private:
    void select(const std::optional<std::string>& id) const;
    void turnOn(const std::string& id) const;

    quendalkit::Recipe recipe_;
};

} // namespace recipesapp
