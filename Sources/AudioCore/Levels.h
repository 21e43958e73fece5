// Level and time-constant conversions shared by the equalizer and dynamics.
#pragma once

#include <algorithm>
#include <cmath>

namespace audiocore {

// A gain in dB as a linear factor.
inline double dbToGain(double dB) { return std::pow(10.0, dB / 20.0); }

// The level in dBFS of a linear envelope; silence reads as -180 dBFS.
inline double envelopeDB(double envelope) { return 20.0 * std::log10(std::max(envelope, 0.000000001)); }

// One-pole smoothing coefficient for a time constant in ms (at least 0.1 ms).
inline double smoothingCoefficient(double ms, double sampleRate) {
    return std::exp(-1.0 / (sampleRate * std::max(ms, 0.1) * 0.001));
}

// Moves value toward goal by one step of a one-pole follower.
inline double follow(double value, double goal, double k) { return (1.0 - k) * goal + k * value; }

} // namespace audiocore
