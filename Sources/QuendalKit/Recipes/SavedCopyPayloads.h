#pragma once
// The payload records of saved copies of the audio sections. Every key is required on
// reading (a missing or mistyped key makes the blob unreadable); other keys are ignored
// and dropped when the record is written again.

#include "AudioCore/CompressorSettings.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/GateSettings.h"
#include "AudioCore/InputPinPolicy.h"
#include "AudioCore/KeepAliveSettings.h"
#include "AudioCore/MixSettings.h"
#include "AudioCore/OutputDynamicsSettings.h"
#include "AudioCore/PluginSlot.h"
#include "Support/Coding.h"

#include <map>
#include <string>
#include <vector>

namespace quendalkit {

// The microphone chain without its on/off switch and source device.
struct MicPresetPayload {
    double gainDB = 0;
    bool highPassEnabled = false;
    double highPassHz = 80;
    audiocore::EQProfile eq;
    audiocore::GateSettings gate;
    audiocore::CompressorSettings compressor;
    std::vector<audiocore::PluginSlot> plugins;
    bool operator==(const MicPresetPayload&) const = default;
};

// The output equalizer with the mixer levels.
struct SystemSoundPreset {
    audiocore::EQProfile profile;
    audiocore::MixSettings mix;
    bool operator==(const SystemSoundPreset&) const = default;
};

// The output effects.
struct OutputFXPayload {
    audiocore::OutputDynamicsSettings dynamics;
    std::vector<audiocore::PluginSlot> plugins;
    bool operator==(const OutputFXPayload&) const = default;
};

// The preferred microphone with the keep-awake settings.
struct RoutingPayload {
    audiocore::InputPinPolicy inputPin;
    std::map<std::string, audiocore::KeepAliveSettings> keepAlive; // by device UID
    bool operator==(const RoutingPayload&) const = default;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::MicPresetPayload> {
    using T = quendalkit::MicPresetPayload;
    static constexpr auto fields =
        std::make_tuple(required("gainDB", &T::gainDB), required("highPassEnabled", &T::highPassEnabled),
                        required("highPassHz", &T::highPassHz), required("eq", &T::eq), required("gate", &T::gate),
                        required("compressor", &T::compressor), required("plugins", &T::plugins));
};

template <> struct support::Record<quendalkit::SystemSoundPreset> {
    using T = quendalkit::SystemSoundPreset;
    static constexpr auto fields = std::make_tuple(required("profile", &T::profile), required("mix", &T::mix));
};

template <> struct support::Record<quendalkit::OutputFXPayload> {
    using T = quendalkit::OutputFXPayload;
    static constexpr auto fields =
        std::make_tuple(required("dynamics", &T::dynamics), required("plugins", &T::plugins));
};

template <> struct support::Record<quendalkit::RoutingPayload> {
    using T = quendalkit::RoutingPayload;
    static constexpr auto fields =
        std::make_tuple(required("inputPin", &T::inputPin), required("keepAlive", &T::keepAlive));
};
