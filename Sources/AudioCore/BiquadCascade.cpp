#include "AudioCore/BiquadCascade.h"

namespace audiocore {

namespace {

// Left and right travel together in one pair of doubles, so each section is a
// handful of two-lane operations per frame. Sections are taken a few at a time
// over the block: their states stay in registers and the sections of a group
// overlap in the pipeline, where one section alone would wait on its own
// recursion. Frame order within a section and the arithmetic of each step are
// those of running each section over the whole block in turn.
using V2d = double __attribute__((vector_size(16)));
using V2f = float __attribute__((vector_size(8)));

constexpr std::size_t kGroup = 5;

template <std::size_t N>
void runGroup(const BiquadCoefficients* sec, BiquadState* sl, BiquadState* sr, float* left, float* right,
              std::size_t frames) {
    V2d b0[N], b1[N], b2[N], a1[N], a2[N], z1[N], z2[N];
    for (std::size_t k = 0; k < N; ++k) {
        b0[k] = V2d{sec[k].b0, sec[k].b0};
        b1[k] = V2d{sec[k].b1, sec[k].b1};
        b2[k] = V2d{sec[k].b2, sec[k].b2};
        a1[k] = V2d{sec[k].a1, sec[k].a1};
        a2[k] = V2d{sec[k].a2, sec[k].a2};
        z1[k] = V2d{sl[k].z1, sr[k].z1};
        z2[k] = V2d{sl[k].z2, sr[k].z2};
    }
    for (std::size_t n = 0; n < frames; ++n) {
        V2f in = {left[n], right[n]};
        V2d x = __builtin_convertvector(in, V2d);
        for (std::size_t k = 0; k < N; ++k) {
            const V2d y = b0[k] * x + z1[k];
            z1[k] = b1[k] * x - a1[k] * y + z2[k];
            z2[k] = b2[k] * x - a2[k] * y;
            in = __builtin_convertvector(y, V2f);
            x = __builtin_convertvector(in, V2d);
        }
        left[n] = in[0];
        right[n] = in[1];
    }
    for (std::size_t k = 0; k < N; ++k) {
        sl[k].z1 = z1[k][0];
        sr[k].z1 = z1[k][1];
        sl[k].z2 = z2[k][0];
        sr[k].z2 = z2[k][1];
    }
}

} // namespace

void processCascade(std::span<const BiquadCoefficients> sections, std::span<BiquadState> stateL,
                    std::span<BiquadState> stateR, float* left, float* right, std::size_t frames) {
    if (frames == 0) return;
    std::size_t k = 0;
    const std::size_t count = sections.size();
    for (; k + kGroup <= count; k += kGroup) {
        runGroup<kGroup>(&sections[k], &stateL[k], &stateR[k], left, right, frames);
    }
    switch (count - k) {
    case 4: runGroup<4>(&sections[k], &stateL[k], &stateR[k], left, right, frames); break;
    case 3: runGroup<3>(&sections[k], &stateL[k], &stateR[k], left, right, frames); break;
    case 2: runGroup<2>(&sections[k], &stateL[k], &stateR[k], left, right, frames); break;
    case 1: runGroup<1>(&sections[k], &stateL[k], &stateR[k], left, right, frames); break;
    default: break;
    }
}

} // namespace audiocore
