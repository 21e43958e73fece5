/*
 * Runs a noise gate, then a compressor, then a soft clip over a mono block in place. Control
 * threads leave settings in pending_, and process adopts them at the start of a block, so one
 * block uses one set throughout. Envelopes and gate gain carry over between blocks and belong to
 * the real-time side; lock_ guards only the pending pair.
 */
#include "AudioCore/DynamicsProcessor.h"

#include "AudioCore/CompressorCurve.h"
#include "AudioCore/Levels.h"
#include "AudioCore/SoftClip.h"
#include "CMixerDSP/Denormals.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace audiocore {

DynamicsProcessor::DynamicsProcessor(double sampleRate) : sr_(sampleRate) {}

void DynamicsProcessor::update(const GateSettings& gate, const CompressorSettings& compressor) {
    std::lock_guard guard(lock_);
    pending_.emplace(gate, compressor);
}

bool DynamicsProcessor::holdsSubnormalState() const {
    for (double v : {gEnv_, gGain_, cEnv_})
        if (std::fpclassify(v) == FP_SUBNORMAL) return true;
    return false;
}

void DynamicsProcessor::process(float* samples, std::size_t frames) {
    const cmixerdsp::ScopedDenormalFlush flush;
    // The real-time thread never waits here. If update holds the lock, this block runs on the
    // current settings and the pair stays pending for a later one.
    if (lock_.try_lock()) {
        if (pending_) {
            gate_ = pending_->first;
            comp_ = pending_->second;
            pending_.reset();
        }
        lock_.unlock();
    }

    if (!gate_.enabled && !comp_.enabled) return;

    const double gAttack = smoothingCoefficient(gate_.attackMs, sr_);
    const double gRelease = smoothingCoefficient(gate_.releaseMs, sr_);
    const double cAttack = smoothingCoefficient(comp_.attackMs, sr_);
    const double cRelease = smoothingCoefficient(comp_.releaseMs, sr_);
    const double gateThreshold = dbToGain(gate_.thresholdDB);
    const double makeup = dbToGain(comp_.makeupDB);
    // With ratio 3 the slope is 2/3, so an envelope 12 dB over the threshold is reduced by 8 dB
    // and ends 4 dB over. A ratio of 1 or less gives slope 0, hence no reduction.
    const double slope = 1.0 - 1.0 / std::max(comp_.ratio, 1.0);
    const CompressorCurve curve(comp_.thresholdDB);
    const bool gateOn = gate_.enabled;
    const bool compOn = comp_.enabled;

    double gEnv = gEnv_, gGain = gGain_, cEnv = cEnv_;
    for (std::size_t i = 0; i < frames; ++i) {
        double x = samples[i];
        if (!std::isfinite(x)) x = 0.0; // a NaN or infinite sample moves no envelope
        if (gateOn) {
            const double a = std::fabs(x);
            gEnv = follow(gEnv, a, a > gEnv ? gAttack : gRelease);
            // The goal jumps between closed and open, while gGain glides towards it with the
            // gate's attack and release times, which avoids an abrupt step in level.
            const double goal = gEnv >= gateThreshold ? 1.0 : 0.0;
            gGain = follow(gGain, goal, gGain < goal ? gAttack : gRelease);
            x = gGain * x;
        }
        if (compOn) {
            // The detector reads x after the gate, so a closing gate also lets the compressor's
            // envelope fall.
            const double a = std::fabs(x);
            cEnv = follow(cEnv, a, a > cEnv ? cAttack : cRelease);
            const double over = curve.over(cEnv);
            const double reduction = over > 0 ? over * slope : 0.0;
            // Make-up gain applies even without reduction; the test only skips pow when its result
            // would be 1.
            x = x * makeup * (reduction != 0.0 ? std::pow(10.0, -reduction / 20.0) : 1.0);
        }
        // Nothing non-finite leaves: a NaN or infinite sample goes out as silence.
        samples[i] = std::isfinite(x) ? softClip(static_cast<float>(x)) : 0.0f;
    }
    // Once per block: an envelope a non-finite sample reached starts afresh (as the processor
    // began), and one decayed to nearly nothing becomes zero.
    if (!cmixerdsp::settleState(gEnv) || !cmixerdsp::settleState(gGain)) {
        // Both gate values restart together, so it does not matter that a failed first check
        // leaves gGain unsettled. The gate restarts open.
        gEnv = 0;
        gGain = 1;
    }
    if (!cmixerdsp::settleState(cEnv)) cEnv = 0;
    gEnv_ = gEnv;
    gGain_ = gGain;
    cEnv_ = cEnv;
}

} // namespace audiocore
