/*
 * Takes interleaved sample buffers apart and measures them: one channel is copied out of a
 * recording, and free functions compute level, silence, pitch and stretches of sound from a plain
 * span. They keep no state, so interleaved data has to go through channel() first wherever
 * neighbouring samples matter, as for the frequency and the runs. An empty span has a defined
 * result: 0, −200 dB, silent or no runs.
 */
#include "Platform/Audio/Recording.h"

#include <algorithm>
#include <cmath>

namespace platform::audio {

std::vector<float> Recording::channel(std::uint32_t c, std::size_t from, std::size_t count) const {
    std::vector<float> out;
    if (c >= channels) return out;
    std::size_t total = frames();
    if (from >= total) return out;
    // Subtracting first keeps the default count of SIZE_MAX from overflowing: with 100 frames and
    // `from` 90, n is 10.
    std::size_t n = std::min(count, total - from);
    out.reserve(n);
    for (std::size_t i = from; i < from + n; ++i) out.push_back(samples[i * channels + c]);
    return out;
}

float peak(std::span<const float> samples) {
    float p = 0;
    for (float v : samples) p = std::max(p, std::fabs(v));
    return p;
}

double rms(std::span<const float> samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (float v : samples) sum += double(v) * double(v);
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double rmsDB(std::span<const float> samples) {
    double r = rms(samples);
    // The floor keeps log10 away from zero; an rms of 1e-10 is itself −200 dB, so the result has
    // no jump there.
    return r > 1e-10 ? 20.0 * std::log10(r) : -200.0;
}

bool isSilent(std::span<const float> samples, float threshold) {
    return std::all_of(samples.begin(), samples.end(), [&](float v) { return std::fabs(v) <= threshold; });
}

double estimateFrequency(std::span<const float> samples, double sampleRate) {
    double first = -1, last = -1;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        float a = samples[i - 1], b = samples[i];
        if (a < 0 && b >= 0) {
            // Where the line between the two samples meets zero: −0.25 at index 9 and 0.75 at
            // index 10 give 9.25.
            double at = static_cast<double>(i - 1) + static_cast<double>(-a) / static_cast<double>(b - a);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first) return 0;
    // n crossings enclose n − 1 periods: 5 crossings over 400 samples at 48000 Hz give 480 Hz.
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

std::vector<Run> soundRuns(std::span<const float> samples, float threshold, std::size_t minimumGap) {
    std::vector<Run> runs;
    auto push = [&](bool sound, std::size_t start, std::size_t length) {
        if (length == 0) return;
        if (!runs.empty() && runs.back().sound == sound) {
            runs.back().length += length;
            return;
        }
        runs.push_back({sound, start, length});
    };
    std::size_t i = 0;
    const std::size_t n = samples.size();
    while (i < n) {
        if (std::fabs(samples[i]) > threshold) {
            std::size_t j = i;
            while (j < n && std::fabs(samples[j]) > threshold) ++j;
            push(true, i, j - i);
            i = j;
        } else {
            std::size_t j = i;
            while (j < n && std::fabs(samples[j]) <= threshold) ++j;
            bool between = !runs.empty() && runs.back().sound && j < n;
            // A short quiet stretch is pushed as sound, so push() merges it with the run before it
            // and the sound after it joins the same run. Quiet at the very start or end stays
            // silence whatever its length.
            push(between && j - i < minimumGap, i, j - i);
            i = j;
        }
    }
    return runs;
}

} // namespace platform::audio
