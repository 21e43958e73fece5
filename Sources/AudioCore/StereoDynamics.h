// The system output's linked stereo compressor followed by a peak limiter
// whose output never exceeds the ceiling. Settings come from a control
// thread through a pending record adopted with a try-lock.
#pragma once

#include "AudioCore/CompressorGain.h"
#include "AudioCore/OutputDynamicsSettings.h"
#include "AudioCore/UnfairLock.h"

#include <cstddef>
#include <optional>

namespace audiocore {

class StereoDynamics {
  public:
    explicit StereoDynamics(double sampleRate);

    // Any thread; replaces a record that is pending and not yet adopted.
    void update(const OutputDynamicsSettings& settings);

    // Real-time thread; in place. With both stages off the samples are
    // untouched and the envelope and limiter gain start afresh.
    void process(float* left, float* right, std::size_t frames);
    // Real-time thread: the envelope and limiter gain start afresh.
    void reset() noexcept {
        cEnv_ = 0;
        limGain_ = 1;
    }

    // Whether the envelope or limiter gain holds a subnormal value. On the real-time thread, or
    // while no block runs (tests).
    bool holdsSubnormalState() const;

  private:
    double sr_;
    // The compressor's gain kernel, chosen when the processor is made (never on the IO thread).
    CompressorGainFn gains_ = nullptr;
    OutputDynamicsSettings s_{};
    double cEnv_ = 0;    // compressor detector envelope
    double limGain_ = 1; // limiter gain
    UnfairLock lock_;
    std::optional<OutputDynamicsSettings> pending_;
};

} // namespace audiocore
