#pragma once
// Audio settings records for tests of the audio part: a full equalizer record with
// effects, a microphone record, mixer levels, a preferred microphone and keep-awake.

#include "AudioCore/AudioSettings.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/OutputDynamicsSettings.h"
#include "QuendalKit/RecipeSurface.h"

#include <functional>
#include <string>

namespace testing_support {

inline audiocore::AudioSettings sampleAudio() {
    using support::JSONArray;
    using support::JSONObject;
    using support::JSONValue;
    audiocore::AudioSettings s;
    audiocore::OutputDynamicsSettings dynamics;
    dynamics.limiterEnabled = true;
    JSONObject slot;
    slot.set("name", JSONValue("Room"));
    s.eq.value.set("enabled", JSONValue(true));
    s.eq.value.set("targetUID", JSONValue("usb-headset"));
    s.eq.value.set("defaultProfile", support::encode(audiocore::EQProfile{}));
    s.eq.value.set("profiles", JSONValue(JSONObject{}));
    s.eq.value.set("permissionVerified", JSONValue(true));
    s.eq.value.set("dynamics", support::encode(dynamics));
    s.eq.value.set("plugins", JSONValue(JSONArray{JSONValue(slot)}));
    s.mic.value.set("enabled", JSONValue(true));
    s.mic.value.set("sourceUID", JSONValue("built-in-mic"));
    s.mic.value.set("gainDB", JSONValue(3.0));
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
    s.eq.value.set("defaultProfile", support::encode(p));
}

inline void changeCompressor(audiocore::AudioSettings& s) {
    audiocore::OutputDynamicsSettings d;
    d.compressor.enabled = true;
    d.compressor.ratio = 8;
    s.eq.value.set("dynamics", support::encode(d));
}

} // namespace testing_support
