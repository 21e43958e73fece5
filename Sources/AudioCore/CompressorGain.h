// The compressor's gain for each envelope value of a block:
//   over = 20 log10(max(env, 1e-9)) - threshold
//   gain = makeup * 10^(-slope * over / 20) when over > 0, else makeup.
// None of it depends on the previous frame, so it runs as its own pass over
// the block, four frames at a time where the processor allows.
#pragma once

#include <cstddef>

namespace audiocore {

struct CompressorGainParams {
    double thresholdDB;
    double slope; // 1 - 1 / max(ratio, 1)
    double makeup;
};

using CompressorGainFn = void (*)(const double* envelope, double* gain, std::size_t n,
                                  const CompressorGainParams& params);

// One frame at a time, with the C library's log10 and pow.
void compressorGainsPlain(const double* envelope, double* gain, std::size_t n, const CompressorGainParams& params);

// Four frames at a time (AVX2 with FMA), or null where the processor lacks
// them. Agrees with the plain form to within about 1e-14 relative.
CompressorGainFn compressorGainsVector();

// What the output dynamics use on this machine.
CompressorGainFn compressorGainsBest();

} // namespace audiocore
