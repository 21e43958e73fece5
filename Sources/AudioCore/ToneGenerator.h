#pragma once
// The keep-alive tone of one device: a sine at a fixed level, either continuous or on for the
// first burstFrames of every period of pulseFrames. The tone starts and stops abruptly. Runs
// on the device's IO thread: no allocation, no locks.

#include "AudioCore/KeepAliveSettings.h"
#include "Platform/Audio/AudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace audiocore {

class ToneGenerator {
  public:
    // Clamps the settings; a rate that is zero, negative or NaN counts as 48000 Hz.
    ToneGenerator(const KeepAliveSettings& settings, double sampleRate);

    // Writes `frames` interleaved frames (the same sample on every channel), advancing the tone.
    void fill(float* buffer, std::size_t frames, std::size_t channels) noexcept;

    // Fills every output buffer of one IO cycle that has data, at least one channel and room for
    // a frame of 32-bit samples. Each buffer gets the same stretch of the tone, time-aligned,
    // and the tone then advances by one buffer's length.
    void render(std::span<platform::audio::AudioBuffer> buffers) noexcept;

    float amplitude = 0;
    double phaseStep = 0;
    double phase = 0;
    std::int64_t pulseFrames = 0;
    std::int64_t burstFrames = 0;
    std::int64_t frameInPeriod = 0;
};

} // namespace audiocore
