// Settings of the microphone chain, stored in the audio settings under "mic". Every key is
// optional and takes its default when missing; a present key of the wrong type, or a nested
// record or slot that does not decode, fails the record. Values are stored as they are; the chain
// plays them through clamped().
#pragma once

#include "AudioCore/CompressorSettings.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/GateSettings.h"
#include "AudioCore/PluginSlot.h"

#include <optional>
#include <string>
#include <vector>

namespace audiocore {

struct MicSettings {
    bool enabled = false;
    std::optional<std::string> sourceUID; // the microphone to process
    double gainDB = 0;                    // input gain, folded into the equalizer's preamp
    bool highPassEnabled = true;
    double highPassHz = 80;
    EQProfile eq = EQProfile::flat();
    GateSettings gate{};
    CompressorSettings compressor{};
    std::vector<PluginSlot> plugins; // after the compressor, in order

    static constexpr ControlRange gainRange{-12, 24}; // the input gain's slider

    // The settings as the chain plays them: the input gain, the equalizer's gains, the gate's
    // threshold and the compressor's levels within their controls' ranges.
    MicSettings clamped() const;

    // The one equalizer profile the chain runs: always enabled; the high-pass band first (when
    // on), then the user's bands (only their high-pass bands when the user's equalizer is off);
    // the preamp is the input gain plus the user's preamp when the user's equalizer is on.
    EQProfile chainProfile() const;

    bool operator==(const MicSettings&) const = default;
};

} // namespace audiocore

template <> struct support::Record<audiocore::MicSettings> {
    using T = audiocore::MicSettings;
    static constexpr auto fields =
        std::make_tuple(defaulted("enabled", &T::enabled), optional("sourceUID", &T::sourceUID),
                        defaulted("gainDB", &T::gainDB), defaulted("highPassEnabled", &T::highPassEnabled),
                        defaulted("highPassHz", &T::highPassHz), defaulted("eq", &T::eq), defaulted("gate", &T::gate),
                        defaulted("compressor", &T::compressor), defaulted("plugins", &T::plugins));
};
