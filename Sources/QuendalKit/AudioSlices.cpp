/*
 * Cuts the output equalizer's parts out of an audio settings record and writes them back, working
 * straight on the stored object in `settings.eq`. outputEffects acts as the gate: read and
 * equalizer both call it and return nothing when the dynamics or plugins fail to decode. The write
 * functions change the target in place under their own keys, so the switch and profiles, the
 * effects and the permission flag can be written in whatever order.
 */
#include "QuendalKit/AudioSlices.h"

#include "QuendalKit/RecipeSurface.h"

#include <array>
#include <string_view>

namespace quendalkit::audioslices {

namespace {
// The members of the equalizer slice proper, as opposed to its dynamics and effects.
constexpr std::array<std::string_view, 4> kEqualizerKeys{"enabled", "targetUID", "defaultProfile", "profiles"};
} // namespace

std::optional<audiocore::AudioSettings> read(const support::Data& part) {
    auto settings = RecipeJSON::decode<audiocore::AudioSettings>(part);
    // Only success matters here; the decoded effects are thrown away and the record goes back as
    // it was read.
    if (!settings || !outputEffects(*settings)) return std::nullopt;
    return settings;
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

std::optional<support::JSONValue> equalizer(const audiocore::AudioSettings& settings) {
    if (!outputEffects(settings)) return std::nullopt;
    // A copy, so the caller's record keeps its own dynamics and effects.
    support::JSONObject eq = settings.eq.value;
    eq.set("dynamics", support::encode(neutralDynamics()));
    eq.set("plugins", support::JSONValue(support::JSONArray{}));
    return support::JSONValue(std::move(eq));
}

void writeEqualizer(audiocore::AudioSettings& target, const audiocore::AudioSettings& source) {
    for (auto key : kEqualizerKeys) {
        if (const auto* v = source.eq.value.find(key)) {
            target.eq.value.set(std::string(key), *v);
        } else {
            target.eq.value.erase(key); // a missing member stands for its default
        }
    }
}

std::optional<OutputFXPayload> outputEffects(const audiocore::AudioSettings& settings) {
    OutputFXPayload fx;
    const auto& eq = settings.eq.value;
    // A missing or null member is no failure: the payload keeps its default dynamics. A present
    // value that does not decode makes the whole result absent, even if the plugins are readable.
    if (const auto* d = eq.find("dynamics"); d && !d->isNull()) {
        auto decoded = support::decode<audiocore::OutputDynamicsSettings>(*d);
        if (!decoded) return std::nullopt;
        fx.dynamics = *decoded;
    }
    if (const auto* p = eq.find("plugins"); p && !p->isNull()) {
        auto decoded = support::decode<std::vector<PluginSlotObject>>(*p);
        if (!decoded) return std::nullopt;
        fx.plugins = std::move(*decoded);
    }
    return fx;
}

void writeOutputEffects(audiocore::AudioSettings& target, const OutputFXPayload& effects) {
    target.eq.value.set("dynamics", support::encode(effects.dynamics));
    target.eq.value.set("plugins", support::encode(effects.plugins));
}

bool permissionVerified(const audiocore::AudioSettings& settings) {
    const auto* v = settings.eq.value.find("permissionVerified");
    // A missing flag, or one that is not a boolean, counts as not verified.
    return v && v->boolean().value_or(false);
}

void setPermissionVerified(audiocore::AudioSettings& settings, bool verified) {
    settings.eq.value.set("permissionVerified", support::JSONValue(verified));
}

} // namespace quendalkit::audioslices
