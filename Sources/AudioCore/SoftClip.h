// Soft clip of the equalizer and the microphone dynamics: transparent up to
// 0.9 in magnitude, then a tanh knee toward 1.0. In float32 the knee rounds to
// exactly 1.0 for large inputs (from about 1.7 up), so outputs lie within
// [-1, 1]; they never exceed 1.0 in magnitude.
#pragma once

#include <cmath>

namespace audiocore {

inline float softClipKnee(float v) {
    const double a = std::fabs(static_cast<double>(v));
    const float shaped = static_cast<float>(0.9 + 0.1 * std::tanh((a - 0.9) / 0.1));
    return v < 0.0f ? -shaped : shaped;
}

inline float softClip(float v) { return std::fabs(v) > 0.9 ? softClipKnee(v) : v; }

} // namespace audiocore
