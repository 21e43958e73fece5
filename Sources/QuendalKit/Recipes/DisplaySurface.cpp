/*
 * Offers the display's state as a preset name or, failing that, a checkpoint, and applies either
 * form back to the model.
 */
#include "QuendalKit/Recipes/DisplaySurface.h"

#include <map>

namespace quendalkit {

namespace {
using PresetReference = std::map<std::string, std::string>;
}

bool DisplaySurface::isRecipeValue(const Data& part) {
    // A checkpoint fails this decode because its "values" is an object, not a text.
    auto reference = RecipeJSON::decode<PresetReference>(part);
    return reference && reference->contains("preset");
}

std::optional<Data> DisplaySurface::captureRecipeData() {
    auto name = model_->lastPresetName();
    if (!name) return std::nullopt;
    return RecipeJSON::encode(PresetReference{{"preset", *name}});
}

std::optional<Data> DisplaySurface::captureLiveRecipeData() {
    if (auto value = captureRecipeData()) return value;
    return RecipeJSON::encode(model_->displayCheckpoint());
}

bool DisplaySurface::applyRecipeData(const Data& part) {
    // Tried first without ambiguity: a preset reference lacks the required "values" and falls
    // through to the name lookup.
    if (auto checkpoint = RecipeJSON::decode<DisplayCheckpoint>(part)) {
        return model_->restoreDisplayCheckpoint(*checkpoint);
    }
    auto reference = RecipeJSON::decode<PresetReference>(part);
    if (!reference) return false;
    auto wanted = reference->find("preset");
    if (wanted == reference->end()) return false;
    for (const auto& preset : model_->presetsForSelected()) {
        if (preset.name == wanted->second) return model_->applyPreset(preset, preset.name);
    }
    // A name not saved for the selected display changes nothing and reports false.
    return false;
}

// Empty data marks a checkpoint as having no recipe value to compare.
Data DisplaySurface::canonicalRecipeData(const Data& part) { return isRecipeValue(part) ? part : Data(); }

} // namespace quendalkit
