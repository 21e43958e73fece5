// The equalizer's filtering loop: a cascade of biquad sections run in place
// over a stereo block, transposed direct form II in double precision. Each
// section's output is rounded to float32 before the next section, while the
// section's state keeps the double-precision value.
#pragma once

#include "AudioCore/BiquadCoefficients.h"

#include <cstddef>
#include <span>

namespace audiocore {

// Left and right run through the same sections with separate states; the
// state spans hold one entry per section.
void processCascade(std::span<const BiquadCoefficients> sections, std::span<BiquadState> stateL,
                    std::span<BiquadState> stateR, float* left, float* right, std::size_t frames);

} // namespace audiocore
