#include "AudioCore/StereoDynamics.h"

#include "AudioCore/CompressorCurve.h"
#include "AudioCore/Levels.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace audiocore {

namespace {

// The largest float32 value not above the ceiling. Clamping to it (rather
// than to the ceiling itself) keeps the stored float32 sample at or below the
// ceiling even where the ceiling's own float32 rounding lies above it.
double floatCeiling(double ceiling)
{
    float f = static_cast<float>(ceiling);
    if (static_cast<double>(f) > ceiling) f = std::nextafter(f, 0.0f);
    return f;
}

} // namespace

StereoDynamics::StereoDynamics(double sampleRate) : sr_(sampleRate) {}

void StereoDynamics::update(const OutputDynamicsSettings& settings)
{
    std::lock_guard guard(lock_);
    pending_ = settings;
}

void StereoDynamics::process(float* left, float* right, std::size_t frames)
{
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

    const double cAttack = smoothingCoefficient(s_.compressor.attackMs, sr_);
    const double cRelease = smoothingCoefficient(s_.compressor.releaseMs, sr_);
    const double kL = smoothingCoefficient(s_.limiterReleaseMs, sr_);
    const double makeup = compOn ? dbToGain(s_.compressor.makeupDB) : 1.0;
    const double ceiling = dbToGain(s_.ceilingDB);
    const double bound = floatCeiling(ceiling);
    const double slope = 1.0 - 1.0 / std::max(s_.compressor.ratio, 1.0);
    const CompressorCurve curve(s_.compressor.thresholdDB);

    double cEnv = cEnv_, limGain = limGain_;
    for (std::size_t i = 0; i < frames; ++i) {
        double l = left[i];
        double r = right[i];
        if (compOn) {
            const double p = std::max(std::fabs(l), std::fabs(r));
            cEnv = follow(cEnv, p, p > cEnv ? cAttack : cRelease);
            const double over = curve.over(cEnv);
            const double g = over > 0 ? makeup * std::pow(10.0, -slope * over / 20.0) : makeup;
            l = g * l;
            r = g * r;
        }
        if (limOn) {
            const double p = std::max(std::fabs(l), std::fabs(r));
            const double goal = p > ceiling ? ceiling / p : 1.0;
            if (goal < limGain) {
                limGain = goal;
            } else {
                limGain = follow(limGain, goal, kL);
            }
            l = std::clamp(limGain * l, -bound, bound);
            r = std::clamp(limGain * r, -bound, bound);
        }
        left[i] = static_cast<float>(l);
        right[i] = static_cast<float>(r);
    }
    cEnv_ = cEnv;
    limGain_ = limGain;
}

} // namespace audiocore
