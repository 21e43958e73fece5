#pragma once
// Saved-copy surfaces: for each saved-copy key, how a copy is taken from the live settings,
// put back, and compared, and which built-in copies are offered next to the user's own.
// The audio copies hold the payload records of SavedCopyPayloads.h; the windows, clipboard
// and keys-and-mouse copies hold the whole settings record. Main queue only.
//
//     auto s = PresetSurfaces::surface("audio.mic", models);   // none for keys with no copies
//     auto blob = s->capture();
//     s->apply(*blob);                                         // one write of the settings

#include "QuendalKit/PresetCatalog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace audioapp {
class AudioModel;
}
namespace windows {
class WindowModel;
}
namespace clipboardapp {
class ClipboardController;
}
namespace input {
class InputController;
}

namespace recipesapp {

using quendalkit::Data;
using quendalkit::FactoryPreset;

// The feature models the surfaces read and write. A surface over a missing model is none.
// The models must outlive the surfaces made over them (the shell's live for the whole run).
struct PresetModels {
    audioapp::AudioModel* audio = nullptr;
    windows::WindowModel* windows = nullptr;
    clipboardapp::ClipboardController* clipboard = nullptr;
    input::InputController* input = nullptr;
};

struct PresetSurface {
    std::string key;   // the saved-copy key copies are filed under
    std::string title; // the kind of copy, shown to the user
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

// The system-sound surface over `model`: per device when the live settings hold a profile
// for the model's equalizer device, else over the default profile.
PresetSurface eq(audioapp::AudioModel& model);

// The built-in equalizer curves as bare profiles, in their listed order; built once.
const std::vector<FactoryPreset>& factoryEQ();

} // namespace PresetSurfaces

} // namespace recipesapp
