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

// The output equalizer settings as their stored JSON object, and back: the slices below read
// and write members of that object.
support::JSONObject eqObject(const audiocore::OutputEQSettings& eq) {
    const support::JSONValue v = support::encode(eq);
    if (const auto* o = v.object()) return *o;
    return {};
}

void setEqObject(audiocore::AudioSettings& target, support::JSONObject object) {
    if (auto decoded = support::decode<audiocore::OutputEQSettings>(support::JSONValue(std::move(object)))) target.eq = *decoded;
}

std::optional<support::JSONValue> equalizer(const audiocore::AudioSettings& settings) {
    if (!outputEffects(settings)) return std::nullopt;
    support::JSONObject eq = eqObject(settings.eq);
    eq.set("dynamics", support::encode(neutralDynamics()));
    eq.set("plugins", support::JSONValue(support::JSONArray{}));
    return support::JSONValue(std::move(eq));
}

void writeEqualizer(audiocore::AudioSettings& target, const audiocore::AudioSettings& source) {
    support::JSONObject eq = eqObject(target.eq);
    const support::JSONObject from = eqObject(source.eq);
    for (auto key : kEqualizerKeys) {
        if (const auto* v = from.find(key)) {
            eq.set(std::string(key), *v);
        } else {
            eq.erase(key); // a missing member stands for its default
        }
    }
    setEqObject(target, std::move(eq));
}

std::optional<OutputFXPayload> outputEffects(const audiocore::AudioSettings& settings) {
    OutputFXPayload fx;
    const support::JSONObject eq = eqObject(settings.eq);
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
    support::JSONObject eq = eqObject(target.eq);
    eq.set("dynamics", support::encode(effects.dynamics));
    eq.set("plugins", support::encode(effects.plugins));
    setEqObject(target, std::move(eq));
}

bool permissionVerified(const audiocore::AudioSettings& settings) {
    return settings.eq.permissionVerified;
}

void setPermissionVerified(audiocore::AudioSettings& settings, bool verified) {
    settings.eq.permissionVerified = verified;
}

} // namespace quendalkit::audioslices
