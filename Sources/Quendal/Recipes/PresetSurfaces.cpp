/*
 * Builds, for a saved-copy key, a set of closures that capture, apply and compare one slice of the
 * live settings. The audio builders share a pattern: decode the blob, copy the live settings,
 * change only their own fields, then write once through setSettings. A blob that decodes in no
 * accepted form returns false before that write. The windows, clipboard and input surfaces pass
 * capture and apply on to the feature's recipe surface. The closures hold shared pointers, so
 * those objects live at least as long as the surface.
 */
#include "Quendal/Recipes/PresetSurfaces.h"

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/Recipes/SavedCopyPayloads.h"

namespace recipesapp {

using audiocore::AudioSettings;
using audiocore::EQProfile;
using quendalkit::MicPresetPayload;
using quendalkit::OutputFXPayload;
using quendalkit::RoutingPayload;
using quendalkit::SystemSoundPreset;
namespace RecipeJSON = quendalkit::RecipeJSON;

namespace {

using RecipeJSON::reencoded;

// The values are positional, so they must follow MicPresetPayload's member order. withChain copies
// the same seven fields back; a field added to one belongs in the other.
MicPresetPayload micPayload(const audiocore::MicSettings& mic) {
    return {mic.gainDB, mic.highPassEnabled, mic.highPassHz, mic.eq, mic.gate, mic.compressor, mic.plugins};
}

// The live microphone with the copy's chain; the on/off switch and the source device stay.
audiocore::MicSettings withChain(audiocore::MicSettings mic, const MicPresetPayload& p) {
    mic.gainDB = p.gainDB;
    mic.highPassEnabled = p.highPassEnabled;
    mic.highPassHz = p.highPassHz;
    mic.eq = p.eq;
    mic.gate = p.gate;
    mic.compressor = p.compressor;
    mic.plugins = p.plugins;
    return mic;
}

// The live side must decode as a full preset. Mixer levels go through matchesLevels rather than
// plain equality, since applying a copy passes its mix through withLiveMixNames and the names may
// then differ from the saved ones.
bool systemSoundMatches(const Data& live, const Data& saved) {
    auto now = RecipeJSON::decode<SystemSoundPreset>(live);
    if (!now) return false;
    if (auto copy = RecipeJSON::decode<SystemSoundPreset>(saved))
        return copy->profile == now->profile && copy->mix.matchesLevels(now->mix);
    // A bare curve carries no mixer levels, so the profile alone decides.
    if (auto profile = RecipeJSON::decode<EQProfile>(saved)) return *profile == now->profile;
    return false;
}

// A saved bare curve is compared by preamp and bands only, so no other part of the profile or of
// the chain affects the result. If the live blob does not decode, control falls through to the
// comparison below.
bool microphoneMatches(const Data& live, const Data& saved) {
    if (auto curve = RecipeJSON::decode<EQProfile>(saved))
        if (auto now = RecipeJSON::decode<MicPresetPayload>(live))
            return now->eq.preampDB == curve->preampDB && now->eq.bands == curve->bands;
    return reencoded<MicPresetPayload>(live) == reencoded<MicPresetPayload>(saved);
}

PresetSurface outputEffects(std::shared_ptr<AudioAccess> model) {
    PresetSurface s;
    s.key = "audio.outputfx";
    s.title = "System effects";
    s.sync = [model] { model->syncPluginStates(); };
    s.capture = [model] {
        const auto& eq = model->settings().eq;
        return RecipeJSON::encode(OutputFXPayload{eq.dynamics, eq.plugins});
    };
    // Dynamics and effects go in together: one write, so no half-applied chain is ever live.
    s.apply = [model](const Data& blob) {
        auto fx = RecipeJSON::decode<OutputFXPayload>(blob);
        if (!fx) return false;
        AudioSettings next = model->settings();
        next.eq.dynamics = fx->dynamics;
        next.eq.plugins = fx->plugins;
        model->setSettings(std::move(next));
        return true;
    };
    // With no matches function set, copies of this kind are compared by their canonical forms.
    s.canonical = reencoded<OutputFXPayload>;
    return s;
}

PresetSurface microphone(std::shared_ptr<AudioAccess> model) {
    PresetSurface s;
    s.key = "audio.mic";
    s.title = "Microphone";
    s.factory = PresetSurfaces::factoryEQ();
    s.sync = [model] { model->syncPluginStates(); };
    s.capture = [model] { return RecipeJSON::encode(micPayload(model->settings().mic)); };
    // A bare curve becomes the microphone's equalizer; a copy replaces the whole chain. Either
    // way the settings are assigned once, with the on/off switch and source device as they are.
    s.apply = [model](const Data& blob) {
        // The bare curve is tried first, as in microphoneMatches; keep the two in the same order,
        // so that a blob is compared in the form it was applied in.
        AudioSettings next = model->settings();
        if (auto curve = RecipeJSON::decode<EQProfile>(blob)) {
            next.mic.eq = std::move(*curve);
        } else if (auto chain = RecipeJSON::decode<MicPresetPayload>(blob)) {
            // next is a private copy, so its mic can be moved out and assigned back without
            // touching the live settings.
            next.mic = withChain(std::move(next.mic), *chain);
        } else {
            return false;
        }
        model->setSettings(std::move(next));
        return true;
    };
    s.matches = microphoneMatches;
    return s;
}

PresetSurface routing(std::shared_ptr<AudioAccess> model) {
    PresetSurface s;
    s.key = "audio.routing";
    s.title = "Input and keep-awake";
    s.capture = [model] {
        const auto& settings = model->settings();
        return RecipeJSON::encode(RoutingPayload{settings.inputPin, settings.keepAlive});
    };
    s.apply = [model](const Data& blob) {
        auto payload = RecipeJSON::decode<RoutingPayload>(blob);
        if (!payload) return false;
        AudioSettings next = model->settings();
        next.inputPin = payload->inputPin;
        next.keepAlive = payload->keepAlive;
        model->setSettings(std::move(next));
        return true;
    };
    s.canonical = reencoded<RoutingPayload>;
    return s;
}

// A whole-settings surface over a feature's recipe surface.
PresetSurface whole(std::string key, std::string title, std::shared_ptr<quendalkit::RecipeSurface> recipe,
                    std::function<Data(const Data&)> canonical) {
    PresetSurface s;
    s.key = std::move(key);
    s.title = std::move(title);
    s.capture = [recipe] { return recipe->captureRecipeData(); };
    s.apply = [recipe](const Data& blob) { return recipe->applyRecipeData(blob); };
    s.canonical = std::move(canonical);
    return s;
}

} // namespace

namespace PresetSurfaces {

// Built on the first call and shared afterwards. The curve's name fills both leading fields of the
// entry, and a curve that fails to encode is left out of the list.
const std::vector<FactoryPreset>& factoryEQ() {
    static const std::vector<FactoryPreset> list = [] {
        std::vector<FactoryPreset> out;
        for (const auto& [name, profile] : EQProfile::presets())
            if (auto data = RecipeJSON::encode(profile)) out.push_back({name, name, std::move(*data)});
        return out;
    }();
    return list;
}

PresetSurface eq(std::shared_ptr<AudioAccess> model) {
    PresetSurface s;
    s.key = "audio.eq";
    s.title = "System sound";
    // The target is settled once, here, and the closures below carry it by value. An output device
    // "A" with its own profile makes a surface for "A"; a device without one leaves device empty,
    // and the default profile is used. If the output device changes later, this surface keeps its
    // old target and a new one has to be made.
    if (auto uid = model->eqDeviceUID(); uid && model->settings().eq.profiles.contains(*uid)) {
        s.device = *uid;
        s.deviceName = model->deviceName(*uid);
    }
    s.factory = factoryEQ();
    s.capture = [model, device = s.device] {
        const auto& settings = model->settings();
        SystemSoundPreset preset{settings.eq.defaultProfile, settings.mix};
        // The device's profile may have gone since the surface was made; the default profile put
        // in above then stays.
        if (device)
            if (auto it = settings.eq.profiles.find(*device); it != settings.eq.profiles.end())
                preset.profile = it->second;
        return RecipeJSON::encode(preset);
    };
    // A user's copy brings its mixer levels (named after the apps running now); a bare curve
    // leaves the mixer as it is.
    s.apply = [model, device = s.device](const Data& blob) {
        std::optional<EQProfile> profile;
        std::optional<audiocore::MixSettings> mix;
        // The full preset is tried before the bare curve, and mix is set only on this path, which
        // is how the write below knows whether to touch the mixer.
        if (auto preset = RecipeJSON::decode<SystemSoundPreset>(blob)) {
            profile = std::move(preset->profile);
            mix = std::move(preset->mix);
        } else {
            profile = RecipeJSON::decode<EQProfile>(blob);
        }
        if (!profile) return false;
        AudioSettings next = model->settings();
        // Indexing creates the entry when it is absent, so applying a copy brings back a device
        // profile removed in the meantime.
        if (device) next.eq.profiles[*device] = std::move(*profile);
        else next.eq.defaultProfile = std::move(*profile);
        if (mix) next.mix = model->withLiveMixNames(std::move(*mix));
        model->setSettings(std::move(next));
        return true;
    };
    s.matches = systemSoundMatches;
    return s;
}

// An audio key without an audio model matches nothing further down and ends as none. A surface
// asked for as "audio.mix" carries the key "audio.eq", so its copies are filed there.
std::optional<PresetSurface> surface(const std::string& key, const PresetModels& models) {
    if (models.audio) {
        if (key == "audio.eq" || key == "audio.mix") return eq(models.audio);
        if (key == "audio.outputfx") return outputEffects(models.audio);
        if (key == "audio.mic") return microphone(models.audio);
        if (key == "audio.routing") return routing(models.audio);
    }
    if (key == "windows" && models.windows) {
        auto recipe = models.windows;
        // The canonical form comes from the recipe surface itself here, while clipboard and input
        // re-encode their settings type.
        return whole("windows", "Windows", recipe, [recipe](const Data& d) { return recipe->canonicalRecipeData(d); });
    }
    if (key == "clipboard" && models.clipboard)
        return whole("clipboard", "Clipboard", models.clipboard, reencoded<clipboardcore::ClipboardSettings>);
    if (key == "input" && models.input)
        return whole("input", "Keys and mouse", models.input, reencoded<inputcore::InputSettings>);
    return std::nullopt;
}

} // namespace PresetSurfaces

} // namespace recipesapp
