// The compressor's static curve: how many dB above the threshold an envelope
// lies, with the logarithm skipped where the envelope is plainly below it.
#pragma once

#include "AudioCore/Levels.h"

namespace audiocore {

class CompressorCurve {
  public:
    explicit CompressorCurve(double thresholdDB)
        : thresholdDB_(thresholdDB),
          // Envelopes below this read well under the threshold (the margin
          // dwarfs any rounding of the logarithm). A threshold at or below the
          // -180 dBFS floor of silence has no such shortcut.
          skipBelow_(thresholdDB > -179.0 ? dbToGain(thresholdDB) * (1.0 - 1e-9) : -1.0) {}

    // dB above the threshold; 0 or less when at or below it.
    double over(double envelope) const {
        if (envelope < skipBelow_) return -1.0;
        return envelopeDB(envelope) - thresholdDB_;
    }

    // Envelopes below this are under the threshold (-1 when there is no such bound).
    double skipBelow() const { return skipBelow_; }

  private:
    double thresholdDB_;
    double skipBelow_;
};

} // namespace audiocore
