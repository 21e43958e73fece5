#pragma once
// The recipe surface of a feature whose part is its settings record as it stands: the
// clipboard controller ("clipboard", "Clipboard", ClipboardSettings), the input
// controller ("input", "Keys and mouse", InputSettings) and the window model ("windows",
// "Windows", WindowSettings, compared in re-encoded form). The model derives from it and
// gives access to its published settings; assigning them saves them to the model's settings
// file first and then runs its own change handling (apply to its engine).

#include "QuendalKit/Recipes/RecipeSurface.h"

#include <optional>
#include <string>

namespace quendalkit {

template <class Settings> class SettingsRecipeSurface : public RecipeSurface {
  public:
    enum class Canonical {
        asIs,      // parts are compared byte for byte
        reencoded, // decoded and encoded again, so key order and defaults do not count
    };

    SettingsRecipeSurface(std::string key, std::string title, Canonical canonical = Canonical::asIs)
        : key_(std::move(key)), title_(std::move(title)), canonical_(canonical) {}

    std::string recipeKey() const override { return key_; }
    std::string recipeTitle() const override { return title_; }

    // Nothing once the model is gone (not its default settings).
    std::optional<Data> captureRecipeData() override {
        if (!hasModel()) return std::nullopt;
        return RecipeJSON::encode(recipeSettings());
    }

    // A part that does not decode changes nothing; no field is merged from the live settings.
    // With the model gone nothing is applied.
    bool applyRecipeData(const Data& part) override {
        failedToSave_ = false;
        if (!hasModel()) return false;
        auto decoded = RecipeJSON::decode<Settings>(part);
        if (!decoded) return false;
        failedToSave_ = !assignRecipeSettings(std::move(*decoded));
        return !failedToSave_;
    }
    bool failedToSave() const override { return failedToSave_; }

    Data canonicalRecipeData(const Data& part) override {
        if (canonical_ == Canonical::asIs) return part;
        return RecipeJSON::reencoded<Settings>(part);
    }

  protected:
    // Whether the model the surface stands for still exists; a surface that holds its model
    // weakly says so here.
    virtual bool hasModel() const { return true; }
    // The model's settings as they stand, and their replacement in one write, saved before it
    // is made: false (nothing changed) when the settings file could not be written.
    virtual Settings recipeSettings() const = 0;
    virtual bool assignRecipeSettings(Settings settings) = 0;

  private:
    std::string key_;
    std::string title_;
    Canonical canonical_;
    bool failedToSave_ = false;
};

} // namespace quendalkit
