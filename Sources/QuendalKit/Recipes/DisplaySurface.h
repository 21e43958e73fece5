#pragma once
// The recipe surface of the display ("display", "Display preset"). A recipe holds only the
// name of a saved display preset, {"preset": name}. A display changed without a preset
// still has a live value, the model's checkpoint; applying a checkpoint restores its
// values, but a checkpoint is never a recipe value (its canonical form is empty).

#include "DisplayCore/Preset.h"
#include "QuendalKit/Recipes/DisplayCheckpoint.h"
#include "QuendalKit/Recipes/RecipeSurface.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {

// What the surface uses of the display model.
class DisplayRecipeModel {
  public:
    virtual ~DisplayRecipeModel() = default;
    // The name of the display preset last applied with a name.
    virtual std::optional<std::string> lastPresetName() const = 0;
    // The selected display's identity (absent with none) and its known control values.
    virtual DisplayCheckpoint displayCheckpoint() const = 0;
    // True only when the checkpoint is for the selected display, has values and they applied.
    virtual bool restoreDisplayCheckpoint(const DisplayCheckpoint& checkpoint) = 0;
    // The saved presets of the selected display, in the store's order.
    virtual std::vector<displaycore::Preset> presetsForSelected() const = 0;
    virtual bool applyPreset(const displaycore::Preset& preset, std::optional<std::string> selectedName) = 0;
};

class DisplaySurface final : public RecipeSurface {
  public:
    explicit DisplaySurface(std::shared_ptr<DisplayRecipeModel> model) : model_(std::move(model)) {}

    // A {"preset": name} blob: a map of texts holding "preset". Checkpoints are not.
    static bool isRecipeValue(const Data& part);

    std::string recipeKey() const override { return "display"; }
    std::string recipeTitle() const override { return "Display preset"; }
    // {"preset": name}, or nothing when no preset was applied by name.
    std::optional<Data> captureRecipeData() override;
    // The recipe value when there is one, else the checkpoint.
    std::optional<Data> captureLiveRecipeData() override;
    bool applyRecipeData(const Data& part) override;
    Data canonicalRecipeData(const Data& part) override;

    const std::shared_ptr<DisplayRecipeModel>& model() const { return model_; }

  private:
    std::shared_ptr<DisplayRecipeModel> model_;
};

} // namespace quendalkit
