#include "AudioCore/StereoDynamics.h"

#include "AudioCore/CompressorGain.h"
#include "AudioCore/Levels.h"
#include "CMixerDSP/Denormals.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace audiocore {

namespace {

// The largest float32 value not above the ceiling. Clamping to it (rather
// than to the ceiling itself) keeps the stored float32 sample at or below the
// ceiling even where the ceiling's own float32 rounding lies above it.
double floatCeiling(double ceiling) {
    float f = static_cast<float>(ceiling);
    if (static_cast<double>(f) > ceiling) f = std::nextafter(f, 0.0f);
    return f;
}

struct Stages {
    double cAttack, cRelease, kL, ceiling, bound;
    CompressorGainParams gainParams;
    CompressorGainFn gains;
    double cEnv, limGain;
};

// Frames go through in chunks. The compressor's detector runs over a chunk
// first (its one recursion), then the chunk's gains are computed at once, then
// gains and limiter are applied frame by frame. The detector of the next chunk
// runs in the same loop as the limiter of this one: the two recursions are
// independent, so the processor overlaps them.
constexpr std::size_t kChunk = 256;

[[gnu::always_inline]] inline void detect(Stages& st, const float* L, const float* R, double* envelope, std::size_t i) {
    // One detector for both channels, so the stereo image does not shift.
    double p = std::max(std::fabs(static_cast<double>(L[i])), std::fabs(static_cast<double>(R[i])));
    if (!std::isfinite(p)) p = 0.0; // a NaN or infinite sample does not move the detector
    const double rising = follow(st.cEnv, p, st.cAttack);
    const double falling = follow(st.cEnv, p, st.cRelease);
    st.cEnv = p > st.cEnv ? rising : falling;
    envelope[i] = st.cEnv;
}

template <bool Comp, bool Lim>
[[gnu::always_inline]] inline void shape(Stages& st, float* L, float* R, const double* gain, std::size_t i) {
    double l = L[i];
    double r = R[i];
    if constexpr (Comp) {
        l = gain[i] * l;
        r = gain[i] * r;
    }
    if constexpr (Lim) {
        // A NaN or infinite sample never leaves the limiter (nor reaches its gain): silence instead.
        if (!std::isfinite(l)) l = 0.0;
        if (!std::isfinite(r)) r = 0.0;
        const double p = std::max(std::fabs(l), std::fabs(r));
        const double goal = p > st.ceiling ? st.ceiling / p : 1.0;
        const double released = follow(st.limGain, goal, st.kL);
        st.limGain = goal < st.limGain ? goal : released; // instant attack
        l = std::clamp(st.limGain * l, -st.bound, st.bound);
        r = std::clamp(st.limGain * r, -st.bound, st.bound);
    }
    L[i] = static_cast<float>(l);
    R[i] = static_cast<float>(r);
}

template <bool Comp, bool Lim> void runStages(Stages& st, float* left, float* right, std::size_t frames) {
    if constexpr (!Comp) {
        for (std::size_t i = 0; i < frames; ++i) shape<false, Lim>(st, left, right, nullptr, i);
        return;
    } else {
        if (frames == 0) return;
        double envelope[2][kChunk];
        double gain[2][kChunk];
        std::size_t n = std::min(kChunk, frames);
        for (std::size_t i = 0; i < n; ++i) detect(st, left, right, envelope[0], i);
        st.gains(envelope[0], gain[0], n, st.gainParams);
        for (std::size_t at = 0, c = 0; at < frames; at += n, c ^= 1) {
            n = std::min(kChunk, frames - at);
            const std::size_t next = at + n;
            const std::size_t m = next < frames ? std::min(kChunk, frames - next) : 0;
            float* L = left + at;
            float* R = right + at;
            std::size_t i = 0;
            for (; i < m; ++i) {
                shape<true, Lim>(st, L, R, gain[c], i);
                detect(st, left + next, right + next, envelope[c ^ 1], i);
            }
            for (; i < n; ++i) shape<true, Lim>(st, L, R, gain[c], i);
            if (m != 0) st.gains(envelope[c ^ 1], gain[c ^ 1], m, st.gainParams);
        }
    }
}

} // namespace

StereoDynamics::StereoDynamics(double sampleRate) : sr_(sampleRate), gains_(compressorGainsBest()) {}

void StereoDynamics::update(const OutputDynamicsSettings& settings) {
    std::lock_guard guard(lock_);
    pending_ = settings;
}

bool StereoDynamics::holdsSubnormalState() const {
    return std::fpclassify(cEnv_) == FP_SUBNORMAL || std::fpclassify(limGain_) == FP_SUBNORMAL;
}

void StereoDynamics::process(float* left, float* right, std::size_t frames) {
    const cmixerdsp::ScopedDenormalFlush flush;
    if (lock_.try_lock()) {
        if (pending_) {
            s_ = *pending_;
            pending_.reset();
        }
        lock_.unlock();
    }

    const bool compOn = s_.compressor.enabled;
    const bool limOn = s_.limiterEnabled;
    if (!compOn && !limOn) {
        cEnv_ = 0;
        limGain_ = 1;
        return;
    }

    Stages st;
    st.cAttack = smoothingCoefficient(s_.compressor.attackMs, sr_);
    st.cRelease = smoothingCoefficient(s_.compressor.releaseMs, sr_);
    st.kL = smoothingCoefficient(s_.limiterReleaseMs, sr_);
    st.ceiling = dbToGain(s_.ceilingDB);
    st.bound = floatCeiling(st.ceiling);
    st.gainParams = CompressorGainParams{s_.compressor.thresholdDB, 1.0 - 1.0 / std::max(s_.compressor.ratio, 1.0),
                                         compOn ? dbToGain(s_.compressor.makeupDB) : 1.0};
    st.gains = gains_;
    st.cEnv = cEnv_;
    st.limGain = limGain_;
    if (compOn && limOn) {
        runStages<true, true>(st, left, right, frames);
    } else if (compOn) {
        runStages<true, false>(st, left, right, frames);
    } else {
        runStages<false, true>(st, left, right, frames);
    }
    // Once per block: an envelope or gain a non-finite sample reached starts afresh, and an
    // envelope decayed to nearly nothing becomes zero.
    if (!cmixerdsp::settleState(st.cEnv)) st.cEnv = 0;
    if (!std::isfinite(st.limGain)) st.limGain = 1;
    cEnv_ = st.cEnv;
    limGain_ = st.limGain;
}

} // namespace audiocore
