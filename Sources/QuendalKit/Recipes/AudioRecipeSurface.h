#pragma once
// The audio model's recipe surface ("audio", "Audio"): the AudioSettings record with two
// machine-local fields blanked (the system-audio permission flag written false, the
// remembered device names written empty), neither of which is ever taken from a recipe.
// The audio model derives from it.

#include "AudioCore/AudioSettings.h"
#include "QuendalKit/Recipes/RecipeSurface.h"

namespace quendalkit {

class AudioRecipeSurface : public RecipeSurface {
  public:
    std::string recipeKey() const override { return "audio"; }
    std::string recipeTitle() const override { return "Audio"; }
    // Pulls the effect states out of the running effect racks first.
    std::optional<Data> captureRecipeData() override;
    // What the model holds now; never touches the engines.
    std::optional<Data> captureLiveRecipeData() override;
    // Keeps the live permission flag and device names; the mixer entries take the names
    // of the apps running now. One assignment of the settings, saved before it is made.
    bool applyRecipeData(const Data& part) override;
    bool failedToSave() const override { return failedToSave_; }
    // Mixer entries re-set with their own levels and no name: names, neutral entries and
    // the system-sounds row do not count.
    Data canonicalRecipeData(const Data& part) override;

  protected:
    virtual audiocore::AudioSettings recipeSettings() const = 0;
    // Saves and assigns the settings; false (nothing changed) when they could not be saved.
    virtual bool assignRecipeSettings(audiocore::AudioSettings settings) = 0;
    virtual void syncPluginStates() = 0;
    // Every entry whose app is running now takes that app's current display name.
    virtual audiocore::MixSettings withLiveMixNames(const audiocore::MixSettings& mix) const = 0;

  private:
    std::optional<Data> blankedCapture() const;
    bool failedToSave_ = false;
};

} // namespace quendalkit
