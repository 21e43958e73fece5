#pragma once
// The last check of an output before it reaches a device: a block holding a NaN or an
// infinite sample is not played.

#include <cmath>
#include <cstddef>
#include <limits>

namespace audiocore {

// Whether every sample is finite. Branch-free over the block, so it costs little per cycle:
// |x| <= the largest float is false for NaN and for both infinities.
inline bool isFiniteBlock(const float* samples, std::size_t frames) noexcept {
    bool finite = true;
    for (std::size_t i = 0; i < frames; ++i) finite &= std::fabs(samples[i]) <= std::numeric_limits<float>::max();
    return finite;
}

} // namespace audiocore
