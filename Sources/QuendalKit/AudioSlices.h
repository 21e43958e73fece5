#pragma once
// The slices of the audio settings record that the save bar, the recipe surface and the
// saved copies cut out and write back. The output equalizer ("eq") and microphone ("mic")
// records are held by the audio settings as stored objects; every read and write of their
// members goes through here, so the rest of the kit never touches their keys.

#include "AudioCore/AudioSettings.h"
#include "QuendalKit/SavedCopyPayloads.h"

#include <optional>

namespace quendalkit::audioslices {

// An audio part read as a settings record: absent when it does not decode, or when the
// equalizer's dynamics or effects are not readable (they are part of the record).
std::optional<audiocore::AudioSettings> read(const support::Data& part);

// The dynamics of the equalizer slice: compressor off at -20 dB, ratio 3, attack 8 ms,
// release 150 ms, make-up 3 dB; limiter off, ceiling -1 dB, release 80 ms.
audiocore::OutputDynamicsSettings neutralDynamics();

// The output equalizer record with its dynamics neutral and its effects emptied; absent
// when the record's dynamics or effects are not readable.
std::optional<support::JSONValue> equalizer(const audiocore::AudioSettings& settings);
// Writes the source equalizer's on/off switch, target device, default profile and
// per-device profiles into `target`; its permission flag, dynamics and effects stay.
void writeEqualizer(audiocore::AudioSettings& target, const audiocore::AudioSettings& source);

// The output effects; absent when they are not readable.
std::optional<OutputFXPayload> outputEffects(const audiocore::AudioSettings& settings);
void writeOutputEffects(audiocore::AudioSettings& target, const OutputFXPayload& effects);

// Whether the system-audio grant was proven by sound heard (machine-local).
bool permissionVerified(const audiocore::AudioSettings& settings);
void setPermissionVerified(audiocore::AudioSettings& settings, bool verified);

} // namespace quendalkit::audioslices
