/*
 * Cuts the output equalizer and the output effects out of one audio settings record and writes
 * each back without touching the other's members.
 */
#include "QuendalKit/SaveBar/AudioSlices.h"

#include "QuendalKit/Recipes/RecipeSurface.h"

namespace quendalkit::audioslices {

std::optional<audiocore::AudioSettings> read(const support::Data& part) {
    return RecipeJSON::decode<audiocore::AudioSettings>(part);
}

audiocore::OutputDynamicsSettings neutralDynamics() {
    audiocore::OutputDynamicsSettings d;
    d.compressor.enabled = false;
    d.compressor.thresholdDB = -20;
    d.compressor.ratio = 3;
    d.compressor.attackMs = 8;
    d.compressor.releaseMs = 150;
    d.compressor.makeupDB = 3;
    d.limiterEnabled = false;
    d.ceilingDB = -1;
    d.limiterReleaseMs = 80;
    return d;
}

audiocore::OutputEQSettings equalizer(const audiocore::AudioSettings& settings) {
    audiocore::OutputEQSettings eq = settings.eq;
    // Fixed values replace the live dynamics, so settings that differ only in dynamics or plugins
    // give the same equalizer slice.
    eq.dynamics = neutralDynamics();
    eq.plugins.clear();
    return eq;
}

void writeEqualizer(audiocore::AudioSettings& target, const audiocore::OutputEQSettings& equalizer) {
    // Copied member by member: assigning the whole record would overwrite the target's dynamics
    // and plugins with the slice's neutral and empty ones.
    target.eq.enabled = equalizer.enabled;
    target.eq.targetUID = equalizer.targetUID;
    target.eq.defaultProfile = equalizer.defaultProfile;
    target.eq.profiles = equalizer.profiles;
}

OutputFXPayload outputEffects(const audiocore::AudioSettings& settings) {
    return OutputFXPayload{settings.eq.dynamics, settings.eq.plugins};
}

void writeOutputEffects(audiocore::AudioSettings& target, const OutputFXPayload& effects) {
    target.eq.dynamics = effects.dynamics;
    target.eq.plugins = effects.plugins;
}

} // namespace quendalkit::audioslices
