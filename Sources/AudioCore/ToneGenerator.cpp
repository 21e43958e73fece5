/*
 * Computes a sine tone frame by frame and copies each sample to all channels. The constructor
 * turns the settings into per-frame numbers, and render() runs fill() once for each usable buffer.
 * The phase and the position in the pulse period persist between calls, so the tone continues
 * where the last cycle ended.
 */
#include "AudioCore/ToneGenerator.h"

#include "Platform/Audio/Signal.h"

#include <cmath>
#include <numbers>

namespace audiocore {

ToneGenerator::ToneGenerator(const KeepAliveSettings& settings, double sampleRate) {
    const KeepAliveSettings s = settings.clamped();
    const double rate = platform::audio::usableSampleRate(sampleRate);
    // Decibels become a linear factor: -20 dB gives 0.1.
    amplitude = static_cast<float>(std::pow(10.0, s.levelDB / 20.0));
    phaseStep = s.frequencyHz * 2.0 * std::numbers::pi / rate;
    pulseFrames = static_cast<std::int64_t>(rate * s.pulseEverySeconds);
    burstFrames = static_cast<std::int64_t>(rate * s.burstSeconds);
}

void ToneGenerator::fill(float* buffer, std::size_t frames, std::size_t channels) noexcept {
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < frames; ++i) {
        bool on = true;
        if (pulseFrames > 0) {
            const std::int64_t pos = frameInPeriod;
            // With pulseFrames 4 and burstFrames 1 the position runs 0, 1, 2, 3, 0, and the tone
            // sounds at 0.
            frameInPeriod = pos + 1 == pulseFrames ? 0 : pos + 1;
            on = pos < burstFrames;
        }
        const float sample = on ? amplitude * static_cast<float>(std::sin(phase)) : 0.0f;
        phase += phaseStep;
        if (phase > twoPi) phase -= twoPi;
        for (std::size_t c = 0; c < channels; ++c) buffer[i * channels + c] = sample;
    }
}

void ToneGenerator::render(std::span<platform::audio::AudioBuffer> buffers) noexcept {
    const double startPhase = phase;
    const std::int64_t startFrame = frameInPeriod;
    double endPhase = phase;
    std::int64_t endFrame = frameInPeriod;
    std::size_t longest = 0;
    for (auto& b : buffers) {
        if (!b.data || b.channels == 0 || b.byteSize < b.channels * 4u) continue;
        const std::size_t frames = b.byteSize / (b.channels * 4u);
        // Without this rewind a second buffer would get a later stretch. The longest buffer sets
        // the end state: after 512 and 256 frames the tone has moved on 512.
        phase = startPhase;
        frameInPeriod = startFrame;
        fill(static_cast<float*>(b.data), frames, b.channels);
        if (frames > longest) {
            longest = frames;
            endPhase = phase;
            endFrame = frameInPeriod;
        }
    }
    phase = endPhase;
    frameInPeriod = endFrame;
}

} // namespace audiocore
