#pragma once
// What a simulated output device played: the mix of every running IO procedure, kept for the
// last few seconds, with the measurements tests and the demo ask of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::audio {

struct Recording {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint64_t firstFrame = 0; // the device frame number of the first frame kept
    std::vector<float> samples;   // interleaved, in device channel order

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    // One channel's samples, optionally from `from` for `count` frames (clipped to what exists).
    std::vector<float> channel(std::uint32_t c, std::size_t from = 0, std::size_t count = SIZE_MAX) const;
};

// Largest absolute sample (0 for none).
float peak(std::span<const float> samples);
double rms(std::span<const float> samples);
// 20 × log10(rms), at least −200 dB.
double rmsDB(std::span<const float> samples);
// True when no sample's magnitude exceeds `threshold`.
bool isSilent(std::span<const float> samples, float threshold = 0.0f);
// The frequency of a clean periodic signal, from its rising zero crossings (interpolated);
// 0 when fewer than two crossings are found.
double estimateFrequency(std::span<const float> samples, double sampleRate);

// Stretches of sound and silence: a sample counts as sound when its magnitude exceeds `threshold`.
// A sine crosses zero, so silence is only counted as such after `minimumGap` quiet samples in
// a row; shorter quiet stretches belong to the sound around them.
struct Run {
    bool sound = false;
    std::size_t start = 0;
    std::size_t length = 0;
    bool operator==(const Run&) const = default;
};
std::vector<Run> soundRuns(std::span<const float> samples, float threshold, std::size_t minimumGap);

} // namespace platform::audio
