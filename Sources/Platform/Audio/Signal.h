#pragma once
// What a simulated input device hears: tones, noise, silence, a WAV file, or a sum of those.
// A signal renders on the device's IO thread, so render() allocates nothing and never waits;
// everything it needs is prepared when it is made.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::audio {

class Signal {
  public:
    virtual ~Signal() = default;
    // Writes `frames` interleaved frames of `channels` channels into `out` (frames × channels
    // samples) at `sampleRate`; `firstFrame` is the device's running frame count, so a signal
    // that depends only on time stays continuous across cycles.
    virtual void render(std::span<float> out, std::uint32_t frames, std::uint32_t channels, double sampleRate,
                        std::uint64_t firstFrame) noexcept = 0;
};

// A rate that is zero, negative or not a number counts as 48000 Hz.
double usableSampleRate(double rate);

// The same sine on every channel.
std::shared_ptr<Signal> sineSignal(double frequencyHz, double levelDB);
// White noise, uniform in ±level, reproducible from the seed.
std::shared_ptr<Signal> noiseSignal(double levelDB, std::uint32_t seed = 1);
std::shared_ptr<Signal> silenceSignal();
// The sum of the parts.
std::shared_ptr<Signal> mixSignal(std::vector<std::shared_ptr<Signal>> parts);

// Sample data decoded from a RIFF/WAVE file: 16-, 24- or 32-bit integer or 32-bit float PCM.
struct WavData {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    std::vector<float> samples; // interleaved
    std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};
// Fails with a sentence naming what is wrong ("not a RIFF/WAVE file", "unsupported sample
// format: ...", "data chunk runs past the end of the file", ...).
std::expected<WavData, std::string> decodeWav(std::span<const std::uint8_t> bytes);
std::expected<WavData, std::string> readWavFile(const std::filesystem::path& path);
// 16-bit or 32-bit float PCM bytes of a WAV file, for fixtures and demos.
std::vector<std::uint8_t> encodeWav(const WavData& data, bool asFloat);

// Plays the file in a loop, resampled linearly to the device's rate; file channels beyond the
// device's are dropped, and a mono file feeds every channel.
std::shared_ptr<Signal> wavSignal(WavData data);

} // namespace platform::audio
