#pragma once
// The whole persisted state of the audio feature (audio.json). Every key is always written;
// on reading, each of the six keys may be missing and then takes its default, while a key that
// is present must decode as its type or the whole record is unreadable. Unknown keys are
// ignored.
//
// "mix" holds the per-app levels (MixSettings); a missing "mix" means no adjustments.
// "eq" and "mic" are the records of the output equalizer engine and the microphone chain. Until
// those records live in this module they are kept here as the JSON objects they are stored as:
// read and written unchanged, checked to be objects, and an empty object standing for the
// defaults (each of those records gives a default for a missing key).

#include "AudioCore/InputPinPolicy.h"
#include "AudioCore/KeepAliveSettings.h"
#include "AudioCore/MixSettings.h"
#include "Support/Coding.h"

#include <map>
#include <string>

namespace audiocore {

// A stored settings object whose record is not typed here yet.
struct SettingsObject {
    support::JSONObject value;
    bool operator==(const SettingsObject&) const = default;
};

struct AudioSettings {
    InputPinPolicy inputPin;
    std::map<std::string, KeepAliveSettings> keepAlive; // by output device UID
    SettingsObject eq;
    SettingsObject mic;
    MixSettings mix;
    std::map<std::string, std::string> knownNames; // device UID → last name seen

    bool operator==(const AudioSettings&) const = default;
};

} // namespace audiocore

template <> struct support::Codec<audiocore::SettingsObject> {
    static JSONValue encode(const audiocore::SettingsObject& o) { return JSONValue(o.value); }
    static Decoded<audiocore::SettingsObject> decode(const JSONValue& j) {
        if (auto* o = j.object()) return audiocore::SettingsObject{*o};
        return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    }
};

template <> struct support::Record<audiocore::AudioSettings> {
    using T = audiocore::AudioSettings;
    static constexpr auto fields = std::make_tuple(
        defaulted("inputPin", &T::inputPin), defaulted("keepAlive", &T::keepAlive), defaulted("eq", &T::eq),
        defaulted("mic", &T::mic), defaulted("mix", &T::mix), defaulted("knownNames", &T::knownNames));
};
