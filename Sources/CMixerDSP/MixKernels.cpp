/*
 * Adds a stereo source into two accumulators under a gain ramp, and finds the peak of a stereo
 * block. Both mixing forms step through a running ramp with the same scalar loop and differ only
 * in the constant-gain part after it, which the AVX2 form does eight frames at a time. The choice
 * between them is made once per process and cached, while a per-thread counter records each
 * request for it.
 */
#include "CMixerDSP/MixKernels.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CMIXERDSP_X86 1
#endif

namespace cmixerdsp {

namespace {

// Frames of a running ramp, one at a time; stops when the ramp ends.
// Returns the number of frames done.
[[gnu::always_inline]] inline std::uint32_t addRamped(float* accL, float* accR, const float* srcL, const float* srcR,
                                                      std::uint32_t stride, std::uint32_t frames, GainRamp& ramp) {
    std::uint32_t i = 0;
    for (; i < frames && ramp.remaining != 0; ++i) {
        const float g = advanceRamp(ramp);
        // The ramp has already advanced, so a silent frame still uses up its step. Skipping the
        // add also keeps an infinite or NaN sample times zero from putting NaN into the
        // accumulator.
        if (g != 0.0f) {
            accL[i] = std::fma(srcL[i * stride], g, accL[i]);
            accR[i] = std::fma(srcR[i * stride], g, accR[i]);
        }
    }
    return i;
}

[[gnu::always_inline]] inline void addConstantPlain(float* accL, float* accR, const float* srcL, const float* srcR,
                                                    std::uint32_t stride, std::uint32_t frames, float g) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        accL[i] = std::fma(srcL[i * stride], g, accL[i]);
        accR[i] = std::fma(srcR[i * stride], g, accR[i]);
    }
}

} // namespace

void mixAddPlain(float* accL, float* accR, const float* srcL, const float* srcR, std::uint32_t stride,
                 std::uint32_t frames, GainRamp* ramp) {
    const std::uint32_t done = addRamped(accL, accR, srcL, srcR, stride, frames, *ramp);
    // Frames are left only if the ramp has ended, so they all use target. With 512 frames and 100
    // ramp frames remaining, done is 100 and 412 follow at constant gain.
    if (done < frames && ramp->target != 0.0f) {
        addConstantPlain(accL + done, accR + done, srcL + done * stride, srcR + done * stride, stride, frames - done,
                         ramp->target);
    }
}

#if CMIXERDSP_X86

namespace {

// May run only on a processor with AVX2 and FMA; mixAddVector hands out its address after that
// check.
[[gnu::target("avx2,fma")]] void mixAddAVX2(float* accL, float* accR, const float* srcL, const float* srcR,
                                            std::uint32_t stride, std::uint32_t frames, GainRamp* ramp) {
    std::uint32_t i = addRamped(accL, accR, srcL, srcR, stride, frames, *ramp);
    const float g = ramp->target;
    if (i >= frames || g == 0.0f) return;
    const __m256 vg = _mm256_set1_ps(g);
    if (stride == 1) {
        // The ramp can stop at any frame, so i need not be a multiple of eight and the loads and
        // stores are the unaligned kind.
        for (; i + 8 <= frames; i += 8) {
            _mm256_storeu_ps(accL + i, _mm256_fmadd_ps(_mm256_loadu_ps(srcL + i), vg, _mm256_loadu_ps(accL + i)));
            _mm256_storeu_ps(accR + i, _mm256_fmadd_ps(_mm256_loadu_ps(srcR + i), vg, _mm256_loadu_ps(accR + i)));
        }
    } else if (stride == 2 && srcR == srcL + 1) {
        // Interleaved pairs: split 8 frames into their left and right halves.
        for (; i + 8 <= frames; i += 8) {
            // Both channels come out of these 16 floats, which is why the branch requires srcR to
            // be srcL + 1.
            const __m256 a = _mm256_loadu_ps(srcL + 2 * i);                        // l0 r0 l1 r1 | l2 r2 l3 r3
            const __m256 b = _mm256_loadu_ps(srcL + 2 * i + 8);                    // l4 r4 l5 r5 | l6 r6 l7 r7
            const __m256 evens = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); // l0 l1 l4 l5 | l2 l3 l6 l7
            const __m256 odds = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            // The shuffle works within 128-bit halves, leaving the pairs as l0 l1, l4 l5, l2 l3,
            // l6 l7. 0xD8 swaps the middle two, which restores frame order.
            const __m256 l = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evens), 0xD8));
            const __m256 r = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odds), 0xD8));
            _mm256_storeu_ps(accL + i, _mm256_fmadd_ps(l, vg, _mm256_loadu_ps(accL + i)));
            _mm256_storeu_ps(accR + i, _mm256_fmadd_ps(r, vg, _mm256_loadu_ps(accR + i)));
        }
    }
    // Takes the last frames, up to seven after a vector loop (20 frames from i = 0 leave 4), and
    // the whole constant part for other layouts.
    for (; i < frames; ++i) {
        accL[i] = std::fma(srcL[i * stride], g, accL[i]);
        accR[i] = std::fma(srcR[i * stride], g, accR[i]);
    }
}

bool hasAVX2FMA() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

} // namespace

MixAddFn mixAddVector() { return hasAVX2FMA() ? &mixAddAVX2 : nullptr; }

#else

MixAddFn mixAddVector() { return nullptr; }

#endif

namespace {
// One count per thread, so requests made on other threads do not show up in a test's reading.
thread_local std::uint64_t tlsKernelChoices = 0;
} // namespace

std::uint64_t kernelChoicesOnThisThread() { return tlsKernelChoices; }

void noteKernelChoice() { ++tlsKernelChoices; }

MixAddFn mixAddBest() {
    // Counted before the cached value is used, so calls after the first count as well.
    noteKernelChoice();
    static const MixAddFn best = mixAddVector() ? mixAddVector() : &mixAddPlain;
    return best;
}

float blockPeakPlain(const float* left, const float* right, std::uint32_t frames) {
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // A NaN fails both comparisons below, so it leaves the peak as it was.
        const float l = std::fabs(left[i]);
        const float r = std::fabs(right[i]);
        if (l > peak) peak = l;
        if (r > peak) peak = r;
    }
    return peak;
}

float blockPeak(const float* left, const float* right, std::uint32_t frames) {
#if CMIXERDSP_X86
    // maxps returns its second operand when the first is NaN, so NaN samples
    // never replace the running peak.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m0 = _mm_setzero_ps();
    __m128 m1 = _mm_setzero_ps();
    std::uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        m0 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(left + i), absMask), m0);
        m1 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(right + i), absMask), m1);
    }
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, m0);
    _mm_store_ps(lanes + 4, m1);
    float peak = 0.0f;
    // Merges the two channels' running peaks, four lanes each; the up to three frames left over
    // are measured by the plain form.
    for (float v : lanes) {
        if (v > peak) peak = v;
    }
    const float tail = blockPeakPlain(left + i, right + i, frames - i);
    return tail > peak ? tail : peak;
#else
    return blockPeakPlain(left, right, frames);
#endif
}

} // namespace cmixerdsp
