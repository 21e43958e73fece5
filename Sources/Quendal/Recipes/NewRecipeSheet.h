#pragma once
// The sheet that makes a recipe from the live settings: name, icon, which parts it saves,
// which of the connected gear it is for and whether it switches by itself.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

namespace recipesapp {

class NewRecipeSheet final : public viewkit::View {
  public:
    // `flush` saves pending edits into the active recipe first (false: stop, the sheet stays);
    // `lastPresetName` is the display model's last applied preset, which turns the display
    // part on.
    // (The shell opens it with its save bar's flush and its display model's last preset name.)
    NewRecipeSheet(std::vector<quendalkit::DeviceSignature> connected, std::function<bool()> flush,
                   std::optional<std::string> lastPresetName);

    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss;
    viewkit::State<std::string> name{this};
    viewkit::State<std::string> symbol{this, "house"};
    viewkit::State<std::set<std::string>> includes{this};
    viewkit::State<std::set<std::string>> gear{this};
    viewkit::State<bool> autoSwitch{this, true};
    // What the store said when it could not save the recipe; the sheet stays open.
    viewkit::State<std::optional<std::string>> problem{this};

    viewkit::Element body() const override;
    void save() const;

  private:
    void prepare() const;

    std::vector<quendalkit::DeviceSignature> connected_;
    std::function<bool()> flush_;
    std::optional<std::string> lastPresetName_;
};

} // namespace recipesapp
