#include "AudioCore/EQProcessor.h"

#include "AudioCore/BiquadCascade.h"
#include "AudioCore/SoftClip.h"
#include "CMixerDSP/Denormals.h"
#include "CMixerDSP/MixKernels.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace audiocore {

namespace {

float blockPeak(const float* left, const float* right, std::size_t frames) {
    return cmixerdsp::blockPeak(left, right, static_cast<std::uint32_t>(frames));
}

// Preamp and soft clip; returns the block's peak afterwards. The soft clip is
// monotonic, so the clipped peak is the clip of the peak.
float applyGainAndClip(float* left, float* right, std::size_t frames, float gain) {
    if (gain != 1.0f) {
        for (std::size_t i = 0; i < frames; ++i) left[i] *= gain;
        for (std::size_t i = 0; i < frames; ++i) right[i] *= gain;
    }
    const float peak = blockPeak(left, right, frames);
    if (!(peak > 0.9f)) return peak;
    for (std::size_t i = 0; i < frames; ++i) left[i] = softClip(left[i]);
    for (std::size_t i = 0; i < frames; ++i) right[i] = softClip(right[i]);
    return softClipKnee(peak);
}

// At block end: a section whose state went non-finite (a NaN or infinite
// sample came in) starts afresh, and state decayed to nearly nothing becomes
// zero, so silence never settles into a subnormal cycle.
void settleStates(std::vector<BiquadState>& states) {
    for (auto& st : states) {
        if (!cmixerdsp::settleState(st.z1) || !cmixerdsp::settleState(st.z2)) st = BiquadState{};
    }
}

} // namespace

bool EQProcessor::skipsBand(const EQBand& band) {
    using K = BiquadCoefficients::Kind;
    const bool shapesByGain = band.kind == K::peak || band.kind == K::lowShelf || band.kind == K::highShelf;
    return shapesByGain && std::fabs(band.gainDB) < 0.05;
}

double EQProcessor::responseDB(const EQProfile& profile, double hz, double sampleRate) {
    if (!profile.enabled) return 0;
    double total = profile.preampDB;
    for (const EQBand& b : profile.bands)
        if (!skipsBand(b))
            total += BiquadCoefficients(b.kind, b.freq, b.gainDB, b.q, sampleRate).magnitudeDB(hz, sampleRate);
    return total;
}

EQProcessor::EQProcessor(double sampleRate) : sampleRate_(sampleRate), active_(std::make_unique<Cascade>()) {}

EQProcessor::~EQProcessor() = default;

void EQProcessor::update(const EQProfile& profile) {
    auto next = std::make_unique<Cascade>();
    next->sections.reserve(profile.bands.size());
    for (const auto& band : profile.bands) {
        if (skipsBand(band)) continue;
        next->sections.emplace_back(band.kind, band.freq, band.gainDB, band.q, sampleRate_);
    }
    next->stateL.assign(next->sections.size(), BiquadState{});
    next->stateR.assign(next->sections.size(), BiquadState{});
    next->bypass = !profile.enabled || (next->sections.empty() && std::fabs(profile.preampDB) < 0.01);
    next->gain = static_cast<float>(std::pow(10.0, profile.preampDB / 20.0));

    // Whatever this replaces is released here, outside the lock, on this thread.
    std::unique_ptr<Cascade> droppedPending;
    std::unique_ptr<Cascade> droppedRetired;
    {
        std::lock_guard guard(lock_);
        droppedPending = std::move(pending_);
        droppedRetired = std::move(retired_);
        pending_ = std::move(next);
    }
}

void EQProcessor::adoptPending() {
    if (!lock_.try_lock()) return;
    if (pending_) {
        // retired_ is always empty here: each update() that leaves a cascade
        // pending also takes away the one retired before it.
        Cascade& next = *pending_;
        if (next.sections.size() == active_->sections.size()) {
            std::copy(active_->stateL.begin(), active_->stateL.end(), next.stateL.begin());
            std::copy(active_->stateR.begin(), active_->stateR.end(), next.stateR.begin());
        }
        retired_ = std::move(active_);
        active_ = std::move(pending_);
    }
    lock_.unlock();
}

bool EQProcessor::holdsSubnormalState() const {
    auto sub = [](double v) { return std::fpclassify(v) == FP_SUBNORMAL; };
    for (const auto* states : {&active_->stateL, &active_->stateR})
        for (const auto& st : *states)
            if (sub(st.z1) || sub(st.z2)) return true;
    return false;
}

void EQProcessor::reset() noexcept {
    std::fill(active_->stateL.begin(), active_->stateL.end(), BiquadState{});
    std::fill(active_->stateR.begin(), active_->stateR.end(), BiquadState{});
}

void EQProcessor::process(float* left, float* right, std::size_t frames) {
    const cmixerdsp::ScopedDenormalFlush flush;
    adoptPending();
    Cascade& c = *active_;
    float peak;
    if (c.bypass) {
        peak = blockPeak(left, right, frames);
    } else {
        processCascade(c.sections, c.stateL, c.stateR, left, right, frames);
        settleStates(c.stateL);
        settleStates(c.stateR);
        peak = applyGainAndClip(left, right, frames, c.gain);
    }
    if (peak > peak_.load(std::memory_order_relaxed)) peak_.store(peak, std::memory_order_relaxed);
}

} // namespace audiocore
