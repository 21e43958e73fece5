// Subnormal numbers on the real-time path. A filter or envelope that decays
// toward silence passes through the subnormal range, where x86 processors take
// a slow path on every operation. Real-time calls run with flush-to-zero and
// denormals-are-zero set, and the state they keep between blocks is flushed to
// zero once it is far below anything audible.
#pragma once

#include <cmath>
#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#define CMIXERDSP_HAS_MXCSR 1
#endif

namespace cmixerdsp {

// Sets flush-to-zero and denormals-are-zero for the life of the object and puts
// the caller's mode back afterwards.
class ScopedDenormalFlush {
  public:
    ScopedDenormalFlush() noexcept {
#ifdef CMIXERDSP_HAS_MXCSR
        saved_ = _mm_getcsr();
        if ((saved_ & kBits) != kBits) _mm_setcsr(saved_ | kBits);
#endif
    }
    ~ScopedDenormalFlush() {
#ifdef CMIXERDSP_HAS_MXCSR
        if ((saved_ & kBits) != kBits) _mm_setcsr(saved_);
#endif
    }
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

  private:
    static constexpr unsigned kBits = 0x8040; // flush-to-zero (bit 15), denormals-are-zero (bit 6)
    unsigned saved_ = 0;
};

// Below this a kept value is nothing but a step toward the subnormal range
// (some 500 dB under full scale).
inline constexpr double kTinyState = 1e-25;

// A kept state value as it goes into the next block: a non-finite one is
// reported (the caller resets what it belongs to), a tiny one becomes zero.
inline bool settleState(double& v) noexcept {
    if (!std::isfinite(v)) return false;
    if (std::fabs(v) < kTinyState) v = 0.0;
    return true;
}

} // namespace cmixerdsp
