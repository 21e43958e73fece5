#pragma once
// Saved-copy surfaces: for each saved-copy key, how a copy is taken from the live settings,
// put back, and compared, and which built-in copies are offered next to the user's own.
// The audio copies hold the payload records of SavedCopyPayloads.h; the windows, clipboard
// and keys-and-mouse copies hold the whole settings record. Main queue only.
//
//     auto s = PresetSurfaces::surface("audio.mic", models);   // none for keys with no copies
//     auto blob = s->capture();
//     s->apply(*blob);                                         // one write of the settings

#include "Quendal/Recipes/FeatureAccess.h"
#include "QuendalKit/Recipes/PresetCatalog.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {
class RecipeSurface;
}

namespace recipesapp {

using quendalkit::Data;
using quendalkit::FactoryPreset;

// What the surfaces read and write of the features: the audio feature, and the recipe surfaces
// of the windows, clipboard and keys-and-mouse features. A surface over a missing one is none.
// The models behind them must outlive the surfaces made over them (the shell's live for the
// whole run).
struct PresetModels {
    std::shared_ptr<AudioAccess> audio = nullptr;
    std::shared_ptr<quendalkit::RecipeSurface> windows = nullptr;
    std::shared_ptr<quendalkit::RecipeSurface> clipboard = nullptr;
    std::shared_ptr<quendalkit::RecipeSurface> input = nullptr;
};

struct PresetSurface {
    std::string key;                       // the saved-copy key copies are filed under
    std::string title;                     // the kind of copy, shown to the user
    std::optional<std::string> device;     // the audio device the copies apply to, when per device
    std::optional<std::string> deviceName; // that device's name
    std::vector<FactoryPreset> factory;    // built-in copies
    std::function<void()> sync = [] {};    // brings the live settings up to date before a capture
    std::function<std::optional<Data>()> capture;
    // False, with nothing written, when the blob is unreadable in every accepted form.
    std::function<bool(const Data&)> apply;
    std::function<Data(const Data&)> canonical = [](const Data& d) { return d; };
    // (live capture, saved copy) → whether they match, where equal canonical forms are not the test.
    std::function<bool(const Data& live, const Data& saved)> matches;
};

namespace PresetSurfaces {

// The surface of a saved-copy key: "audio.eq" (also reached as "audio.mix"), "audio.outputfx",
// "audio.mic", "audio.routing", "windows", "clipboard", "input"; none for any other key.
std::optional<PresetSurface> surface(const std::string& key, const PresetModels& models);

// The system-sound surface over `audio`: per device when the live settings hold a profile
// for the equalizer's device, else over the default profile.
PresetSurface eq(std::shared_ptr<AudioAccess> audio);

// The built-in equalizer curves as bare profiles, in their listed order; built once.
const std::vector<FactoryPreset>& factoryEQ();

} // namespace PresetSurfaces

} // namespace recipesapp
