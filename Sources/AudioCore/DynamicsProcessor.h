// The microphone's mono noise gate followed by a compressor and a soft clip.
// Settings come from a control thread through a pending pair that the
// real-time side adopts with a try-lock at the start of a block.
#pragma once

#include "AudioCore/CompressorSettings.h"
#include "AudioCore/GateSettings.h"
#include "AudioCore/UnfairLock.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace audiocore {

class DynamicsProcessor {
  public:
    explicit DynamicsProcessor(double sampleRate);

    // Any thread; replaces a pair that is pending and not yet adopted.
    void update(const GateSettings& gate, const CompressorSettings& compressor);

    // Real-time thread; in place. With both stages off the samples are untouched.
    void process(float* samples, std::size_t frames);
    // Real-time thread: envelopes and gate gain start afresh.
    void reset() noexcept {
        gEnv_ = 0;
        gGain_ = 1;
        cEnv_ = 0;
    }

    // Whether an envelope or gain holds a subnormal value. On the real-time thread, or while no
    // block runs (tests).
    bool holdsSubnormalState() const;

  private:
    double sr_;
    GateSettings gate_{};
    CompressorSettings comp_{};
    double gEnv_ = 0;  // gate detector envelope
    double gGain_ = 1; // gate gain, 0 closed .. 1 open
    double cEnv_ = 0;  // compressor detector envelope
    UnfairLock lock_;
    std::optional<std::pair<GateSettings, CompressorSettings>> pending_;
};

} // namespace audiocore
