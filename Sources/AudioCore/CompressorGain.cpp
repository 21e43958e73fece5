#include "AudioCore/CompressorGain.h"

#include "AudioCore/CompressorCurve.h"
#include "CMixerDSP/MixKernels.h"

#include <array>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define AUDIOCORE_VECTOR_GAIN 1
#endif

namespace audiocore {

void compressorGainsPlain(const double* envelope, double* gain, std::size_t n, const CompressorGainParams& p) {
    const CompressorCurve curve(p.thresholdDB);
    for (std::size_t i = 0; i < n; ++i) {
        const double over = curve.over(envelope[i]);
        gain[i] = over > 0 ? p.makeup * std::pow(10.0, -p.slope * over / 20.0) : p.makeup;
    }
}

#if AUDIOCORE_VECTOR_GAIN

namespace {

// The gain written with natural logarithms: with u = ln(max(env, 1e-9)) -
// threshold * ln(10) / 20 (which is over * ln(10) / 20), the gain is
// makeup * exp(-slope * u) when u > 0. The logarithm and the exponential are
// evaluated here four lanes at a time, to within a couple of units in the last
// place of a double.

// ln(x) for positive normal x: x = 2^k * m with m in [sqrt(1/2), sqrt(2)),
// ln(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, by its series to s^21.
[[gnu::target("avx2,fma")]] inline __m256d logPositive(__m256d x) {
    const __m256i bits = _mm256_castpd_si256(x);
    __m256i exponentField = _mm256_srli_epi64(bits, 52);
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                    _mm256_set1_epi64x(0x3FF0000000000000ll)));
    const __m256d big = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), big);
    exponentField = _mm256_add_epi64(exponentField, _mm256_and_si256(_mm256_castpd_si256(big), _mm256_set1_epi64x(1)));
    // Small integer to double: place it in the mantissa of 2^52 and subtract 2^52.
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256d k = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(exponentField, _mm256_castpd_si256(twoTo52))), twoTo52),
        _mm256_set1_pd(1023.0));

    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d s2 = _mm256_mul_pd(s, s);
    __m256d p = _mm256_set1_pd(1.0 / 21);
    for (int j = 9; j >= 0; --j) p = _mm256_fmadd_pd(p, s2, _mm256_set1_pd(1.0 / (2 * j + 1)));
    const __m256d lnm = _mm256_mul_pd(_mm256_add_pd(s, s), p);
    const __m256d ln2Hi = _mm256_set1_pd(0.6931471803691238);
    const __m256d ln2Lo = _mm256_set1_pd(1.9082149292705877e-10);
    return _mm256_fmadd_pd(k, ln2Hi, _mm256_fmadd_pd(k, ln2Lo, lnm));
}

// exp(t) for t in [-700, 0]: t = n ln2 + r with |r| <= ln2 / 2, e^r by its
// Taylor series to r^13, then 2^n put into the exponent.
[[gnu::target("avx2,fma")]] inline __m256d expNonPositive(__m256d t) {
    t = _mm256_max_pd(t, _mm256_set1_pd(-700.0));
    const __m256d n = _mm256_round_pd(_mm256_mul_pd(t, _mm256_set1_pd(1.4426950408889634)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_fnmadd_pd(n, _mm256_set1_pd(1.9082149292705877e-10),
                                       _mm256_fnmadd_pd(n, _mm256_set1_pd(0.6931471803691238), t));
    static constexpr auto inverseFactorial = [] {
        std::array<double, 14> f{};
        f[0] = 1.0;
        for (int j = 1; j < 14; ++j) f[j] = f[j - 1] / j;
        return f;
    }();
    __m256d p = _mm256_set1_pd(inverseFactorial[13]);
    for (int j = 12; j >= 0; --j) p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(inverseFactorial[j]));
    // n to a 64-bit integer: adding 1.5 * 2^52 leaves it in the low mantissa bits.
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    const __m256i ni = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(n, magic)), _mm256_castpd_si256(magic));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), _mm256_slli_epi64(ni, 52)));
}

[[gnu::target("avx2,fma")]] void compressorGainsAVX2(const double* envelope, double* gain, std::size_t n,
                                                     const CompressorGainParams& p) {
    const __m256d floor = _mm256_set1_pd(0.000000001);
    const __m256d shift = _mm256_set1_pd(p.thresholdDB * 2.302585092994046 / 20.0);
    const __m256d negSlope = _mm256_set1_pd(-p.slope);
    const __m256d makeup = _mm256_set1_pd(p.makeup);
    const __m256d zero = _mm256_setzero_pd();
    // Envelopes plainly below the threshold need no logarithm; blocks of four
    // such frames skip the arithmetic altogether.
    const __m256d skipBelow = _mm256_set1_pd(CompressorCurve(p.thresholdDB).skipBelow());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d env = _mm256_loadu_pd(envelope + i);
        if (_mm256_movemask_pd(_mm256_cmp_pd(env, skipBelow, _CMP_LT_OQ)) == 0xF) {
            _mm256_storeu_pd(gain + i, makeup);
            continue;
        }
        const __m256d u = _mm256_sub_pd(logPositive(_mm256_max_pd(env, floor)), shift);
        const __m256d over = _mm256_cmp_pd(u, zero, _CMP_GT_OQ);
        const __m256d reduced = _mm256_mul_pd(makeup, expNonPositive(_mm256_mul_pd(negSlope, _mm256_max_pd(u, zero))));
        _mm256_storeu_pd(gain + i, _mm256_blendv_pd(makeup, reduced, over));
    }
    compressorGainsPlain(envelope + i, gain + i, n - i, p);
}

bool hasAVX2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

} // namespace

CompressorGainFn compressorGainsVector() { return hasAVX2() ? &compressorGainsAVX2 : nullptr; }

#else

CompressorGainFn compressorGainsVector() { return nullptr; }

#endif

CompressorGainFn compressorGainsBest() {
    cmixerdsp::noteKernelChoice();
    static const CompressorGainFn best = compressorGainsVector() ? compressorGainsVector() : &compressorGainsPlain;
    return best;
}

} // namespace audiocore
