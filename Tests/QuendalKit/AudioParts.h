#pragma once
// Audio settings records for tests of the audio part: an equalizer with dynamics and one
// effect, a microphone record, mixer levels, a preferred microphone and keep-awake.

#include "AudioCore/AudioSettings.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/OutputDynamicsSettings.h"
#include "AudioCore/PluginSlot.h"
#include "QuendalKit/Recipes/RecipeSurface.h"

#include <functional>
#include <string>

namespace testing_support {

inline audiocore::AudioSettings sampleAudio() {
    audiocore::AudioSettings s;
    audiocore::PluginSlot slot; // a fixed id, so every sample encodes the same
    slot.name = "Room";
    slot.manufacturer = "Example";
    slot.type = audiocore::kEffectComponentType;
    slot.subtype = 1;
    slot.manufacturerCode = 2;
    s.eq.enabled = true;
    s.eq.targetUID = "usb-headset";
    s.eq.defaultProfile = audiocore::EQProfile{};
    s.eq.permissionVerified = true;
    s.eq.dynamics.limiterEnabled = true;
    s.eq.plugins = {slot};
    s.mic.enabled = true;
    s.mic.sourceUID = "built-in-mic";
    s.mic.gainDB = 3.0;
    s.mix.set("com.example.player", 0.5, false, "Player");
    s.inputPin.enabled = true;
    s.inputPin.preferredUIDs = {"usb-headset"};
    s.keepAlive["hdmi"].enabled = true;
    s.knownNames["usb-headset"] = "Headset";
    return s;
}

inline support::Data D(const char* text) { return support::Data(std::string(text)); }

inline support::Data audioPart(const audiocore::AudioSettings& s) { return *quendalkit::RecipeJSON::encode(s); }

inline support::Data audioPart(const std::function<void(audiocore::AudioSettings&)>& change) {
    auto s = sampleAudio();
    change(s);
    return audioPart(s);
}

// Moves the first band of the equalizer's default profile.
inline void moveBand(audiocore::AudioSettings& s) {
    audiocore::EQProfile p;
    p.bands[0].gainDB = 6;
    s.eq.defaultProfile = p;
}

inline void changeCompressor(audiocore::AudioSettings& s) {
    audiocore::OutputDynamicsSettings d;
    d.compressor.enabled = true;
    d.compressor.ratio = 8;
    s.eq.dynamics = d;
}

} // namespace testing_support
