// Settings of the system-output engine, stored in the audio settings under "eq": whether it
// runs, which output it processes, the equalizer profile per device, whether the recording
// grant has been proven, the output dynamics and the effect rack. Every key is optional: a
// missing key or null takes its default; a present key of the wrong type fails the record.
#pragma once

#include "AudioCore/EQProfile.h"
#include "AudioCore/OutputDynamicsSettings.h"
#include "AudioCore/PluginSlot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace audiocore {

struct OutputEQSettings {
    bool enabled = false;
    std::optional<std::string> targetUID; // none: follow the system's default output
    EQProfile defaultProfile = EQProfile::flat();
    std::map<std::string, EQProfile> profiles; // by output device UID
    bool permissionVerified = false;
    OutputDynamicsSettings dynamics{};
    std::vector<PluginSlot> plugins; // in processing order

    // The device's own profile, else the default one.
    const EQProfile& profile(const std::string& uid) const;

    bool operator==(const OutputEQSettings&) const = default;
};

} // namespace audiocore

template <> struct support::Record<audiocore::OutputEQSettings> {
    using T = audiocore::OutputEQSettings;
    static constexpr auto fields =
        std::make_tuple(defaulted("enabled", &T::enabled), optional("targetUID", &T::targetUID),
                        defaulted("defaultProfile", &T::defaultProfile), defaulted("profiles", &T::profiles),
                        defaulted("permissionVerified", &T::permissionVerified), defaulted("dynamics", &T::dynamics),
                        defaulted("plugins", &T::plugins));
};
