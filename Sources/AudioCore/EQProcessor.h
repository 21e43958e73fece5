// Runs an equalizer profile on a stereo pair of float buffers in real time.
//
// update() builds the cascade on a control thread and leaves it pending;
// process() adopts it at the start of a block when it gets the lock without
// waiting. The real-time side never allocates or frees: cascades are made by
// update(), and the one replaced by a hand-over is kept aside until the next
// update() (or the processor's end) releases it on that thread.
#pragma once

#include "AudioCore/BiquadCoefficients.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/UnfairLock.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace audiocore {

class EQProcessor {
  public:
    explicit EQProcessor(double sampleRate);
    ~EQProcessor();
    EQProcessor(const EQProcessor&) = delete;
    EQProcessor& operator=(const EQProcessor&) = delete;

    double sampleRate() const { return sampleRate_; }

    // Whether the equalizer leaves a band out: a gain-shaped band that is practically flat.
    static bool skipsBand(const EQBand& band);
    // The profile's response in dB at `hz` as the equalizer runs it: the preamp plus every band
    // it keeps (the soft clip aside); 0 for a profile switched off.
    static double responseDB(const EQProfile& profile, double hz, double sampleRate);

    // Any thread. Replaces a cascade that is pending and not yet adopted.
    void update(const EQProfile& profile);

    // Real-time thread; in place.
    void process(float* left, float* right, std::size_t frames);
    // Real-time thread: clears the filter state, as if the input had been silent for ever.
    void reset() noexcept;

    // Largest absolute output sample since the last take; resets it to 0.
    float takePeak() { return peak_.exchange(0.0f, std::memory_order_relaxed); }
    float peak() const { return peak_.load(std::memory_order_relaxed); }

    // Whether the filter state holds a subnormal value. On the real-time thread, or while no
    // block runs (tests).
    bool holdsSubnormalState() const;

  private:
    struct Cascade {
        std::vector<BiquadCoefficients> sections;
        std::vector<BiquadState> stateL;
        std::vector<BiquadState> stateR;
        float gain = 1.0f;
        bool bypass = true;
    };

    void adoptPending();

    const double sampleRate_;
    std::unique_ptr<Cascade> active_; // real-time thread only
    UnfairLock lock_;
    std::unique_ptr<Cascade> pending_; // under lock_
    std::unique_ptr<Cascade> retired_; // under lock_; released by update()
    std::atomic<float> peak_{0.0f};
};

} // namespace audiocore
