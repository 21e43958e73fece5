// Inner loops of the mixer, in a plain form and, where the processor has it,
// an AVX2/FMA form. Both give the same bits: every add into an accumulator is
// one fused multiply-add, and peaks pass over NaN samples.
#pragma once

#include "CMixerDSP/NorvaneMixer.h"

#include <cstdint>

namespace cmixerdsp {

// The ramped add of one source into the accumulators (norvane_mix_add).
using MixAddFn = void (*)(float* accLeft, float* accRight, const float* srcLeft, const float* srcRight,
                          std::uint32_t stride, std::uint32_t frames, GainRamp* ramp);

void mixAddPlain(float* accLeft, float* accRight, const float* srcLeft, const float* srcRight, std::uint32_t stride,
                 std::uint32_t frames, GainRamp* ramp);

// The AVX2/FMA form, or null when this processor lacks it.
MixAddFn mixAddVector();

// What norvane_mix_add uses on this processor. Mixers and processors ask when they are made,
// never on the IO thread.
MixAddFn mixAddBest();

// How often the calling thread asked which kernel to use (mixAddBest and the like count here),
// so tests can check that an IO thread never does.
std::uint64_t kernelChoicesOnThisThread();
void noteKernelChoice();

// Largest absolute sample of both channels (NaN passed over; 0 when empty).
float blockPeak(const float* left, const float* right, std::uint32_t frames);
float blockPeakPlain(const float* left, const float* right, std::uint32_t frames);

// Advances a ramp by one frame and returns the gain that frame uses.
inline float advanceRamp(GainRamp& r) {
    if (r.remaining != 0) {
        --r.remaining;
        if (r.remaining != 0) {
            r.current = r.current + r.step;
            return r.current;
        }
        r.current = r.target;
    }
    return r.target;
}

// Starts a ramp from the current gain toward goal over rampFrames frames.
inline void startRamp(GainRamp& r, float goal, std::uint32_t rampFrames) {
    r.target = goal;
    if (rampFrames == 0) {
        r.step = 0.0f;
        r.current = goal;
        r.remaining = 0;
    } else {
        r.remaining = rampFrames;
        r.step = (goal - r.current) / static_cast<float>(rampFrames);
    }
}

// Sets the gain at once, ending any ramp.
inline void dropRamp(GainRamp& r, float goal) {
    r.current = goal;
    r.target = goal;
    r.step = 0.0f;
    r.remaining = 0;
}

} // namespace cmixerdsp
