/*
 * Converts the audio settings to and from recipe data while keeping machine-local fields out of
 * it. Both captures end in blankedCapture, and applyRecipeData puts the live values back over the
 * decoded ones before its single assignment.
 */
#include "QuendalKit/Recipes/AudioRecipeSurface.h"

namespace quendalkit {

using audiocore::AudioSettings;

std::optional<Data> AudioRecipeSurface::blankedCapture() const {
    AudioSettings copy = recipeSettings();
    copy.eq.permissionVerified = false;
    copy.knownNames.clear();
    return RecipeJSON::encode(copy);
}

std::optional<Data> AudioRecipeSurface::captureRecipeData() {
    syncPluginStates();
    return blankedCapture();
}

std::optional<Data> AudioRecipeSurface::captureLiveRecipeData() { return blankedCapture(); }

bool AudioRecipeSurface::applyRecipeData(const Data& part) {
    // Cleared before decoding, so after a false result failedToSave tells an unreadable part
    // (false) from a refused save (true).
    failedToSave_ = false;
    auto decoded = RecipeJSON::decode<AudioSettings>(part);
    if (!decoded) return false;
    AudioSettings live = recipeSettings();
    AudioSettings next = std::move(*decoded);
    next.eq.permissionVerified = live.eq.permissionVerified;
    next.knownNames = live.knownNames;
    next.mix = withLiveMixNames(next.mix);
    failedToSave_ = !assignRecipeSettings(std::move(next));
    return !failedToSave_;
}

Data AudioRecipeSurface::canonicalRecipeData(const Data& part) {
    auto decoded = RecipeJSON::decode<AudioSettings>(part);
    if (!decoded) return part;
    audiocore::MixSettings mix;
    // Rebuilding through set with an empty name makes two parts that differ only in app names
    // encode alike.
    for (const auto& [app, level] : decoded->mix.apps()) mix.set(app, level.volume, level.muted, "");
    decoded->mix = std::move(mix);
    auto encoded = RecipeJSON::encode(*decoded);
    return encoded ? std::move(*encoded) : part;
}

} // namespace quendalkit
