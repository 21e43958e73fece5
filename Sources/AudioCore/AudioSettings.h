#pragma once
// The whole persisted state of the audio feature (audio.json). Every key is always written;
// on reading, each of the six keys may be missing and then takes its default, while a key that
// is present must decode as its type or the whole record is unreadable. Unknown keys are
// ignored.
//
// "eq" is the system-output engine (OutputEQSettings), "mic" the microphone chain (MicSettings),
// "mix" the per-app levels (MixSettings); a missing one of them is its whole default record.

#include "AudioCore/InputPinPolicy.h"
#include "AudioCore/KeepAliveSettings.h"
#include "AudioCore/MicSettings.h"
#include "AudioCore/MixSettings.h"
#include "AudioCore/OutputEQSettings.h"
#include "Support/Coding.h"

#include <map>
#include <string>

namespace audiocore {

struct AudioSettings {
    InputPinPolicy inputPin;
    std::map<std::string, KeepAliveSettings> keepAlive; // by output device UID
    OutputEQSettings eq;
    MicSettings mic;
    MixSettings mix;
    std::map<std::string, std::string> knownNames; // device UID → last name seen

    bool operator==(const AudioSettings&) const = default;
};

} // namespace audiocore

template <> struct support::Record<audiocore::AudioSettings> {
    using T = audiocore::AudioSettings;
    static constexpr auto fields = std::make_tuple(
        defaulted("inputPin", &T::inputPin), defaulted("keepAlive", &T::keepAlive), defaulted("eq", &T::eq),
        defaulted("mic", &T::mic), defaulted("mix", &T::mix), defaulted("knownNames", &T::knownNames));
};
