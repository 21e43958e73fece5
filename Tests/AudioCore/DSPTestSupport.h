// Shared helpers of the equalizer and dynamics tests: fixture reading, test
// signals and a plain cascade written from the filter rules.
#pragma once

#include "AudioCore/BiquadCoefficients.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dsptest {

// The sample rate the processors are tested at.
inline constexpr double kRate = 48000;

// Comma-separated lines of a fixture, without comments.
inline std::vector<std::vector<std::string>> readCsv(const std::string& name) {
    std::ifstream in(std::string(QUENDAL_FIXTURES) + "/" + name);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

inline std::vector<float> noise(std::size_t n, float amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

inline std::vector<float> sine(std::size_t n, double freq, double amplitude, double sampleRate) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / sampleRate));
    }
    return v;
}

// Transposed direct form II, one section over a whole channel, by the
// equalizer's rules: double state, float32 output.
inline void referenceSection(const audiocore::BiquadCoefficients& c, audiocore::BiquadState& s, float* x,
                             std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double in = x[i];
        const double y = c.b0 * in + s.z1;
        s.z1 = c.b1 * in - c.a1 * y + s.z2;
        s.z2 = c.b2 * in - c.a2 * y;
        x[i] = static_cast<float>(y);
    }
}

inline float referenceSoftClip(float v) {
    const double a = std::fabs(static_cast<double>(v));
    if (!(a > 0.9)) return v;
    const float m = static_cast<float>(0.9 + 0.1 * std::tanh((a - 0.9) / 0.1));
    return v < 0 ? -m : m;
}

// The equalizer processor's rules written plainly: cascade, preamp, soft clip.
struct ReferenceEQ {
    std::vector<audiocore::BiquadCoefficients> sections;
    std::vector<audiocore::BiquadState> stateL, stateR;
    float gain = 1.0f;
    bool bypass = true;

    void install(std::vector<audiocore::BiquadCoefficients> next, float nextGain, bool nextBypass) {
        if (next.size() != sections.size()) {
            stateL.assign(next.size(), {});
            stateR.assign(next.size(), {});
        }
        sections = std::move(next);
        gain = nextGain;
        bypass = nextBypass;
    }

    void process(float* l, float* r, std::size_t n) {
        if (bypass) return;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            referenceSection(sections[k], stateL[k], l, n);
            referenceSection(sections[k], stateR[k], r, n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = referenceSoftClip(l[i] * gain);
            r[i] = referenceSoftClip(r[i] * gain);
        }
    }
};

} // namespace dsptest
