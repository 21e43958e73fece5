#pragma once
// The slices of the audio settings record that the save bar and the saved copies cut out
// and write back: the output equalizer proper (without its dynamics and effects) and the
// output effects.

#include "AudioCore/AudioSettings.h"
#include "QuendalKit/Recipes/SavedCopyPayloads.h"

#include <optional>

namespace quendalkit::audioslices {

// An audio part read as a settings record: absent when it does not decode.
std::optional<audiocore::AudioSettings> read(const support::Data& part);

// The dynamics of the equalizer slice: compressor off at -20 dB, ratio 3, attack 8 ms,
// release 150 ms, make-up 3 dB; limiter off, ceiling -1 dB, release 80 ms.
audiocore::OutputDynamicsSettings neutralDynamics();

// The output equalizer record with its dynamics neutral and its effects emptied; every
// other member, the permission flag included, as it is.
audiocore::OutputEQSettings equalizer(const audiocore::AudioSettings& settings);
// Writes the equalizer's on/off switch, target device, default profile and per-device
// profiles into `target`; its permission flag, dynamics and effects stay.
void writeEqualizer(audiocore::AudioSettings& target, const audiocore::OutputEQSettings& equalizer);

// The output effects.
OutputFXPayload outputEffects(const audiocore::AudioSettings& settings);
void writeOutputEffects(audiocore::AudioSettings& target, const OutputFXPayload& effects);

} // namespace quendalkit::audioslices
