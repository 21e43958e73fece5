/*
 * Limits tone settings on a copy, so the stored values stay as given: a levelDB of 0 comes out as
 * -20, a frequencyHz of 5 as 15.
 */
#include "AudioCore/KeepAliveSettings.h"

namespace audiocore {

namespace {
double limit(double v, double lo, double hi) {
    if (!(v > lo)) return lo; // at or below the bound, or NaN
    if (v > hi) return hi;
    return v;
}
} // namespace

KeepAliveSettings KeepAliveSettings::clamped() const {
    return {enabled, limit(levelDB, minLevelDB, maxLevelDB), limit(frequencyHz, minFrequencyHz, maxFrequencyHz),
            limit(pulseEverySeconds, minPulseSeconds, maxPulseSeconds),
            limit(burstSeconds, minBurstSeconds, maxBurstSeconds)};
}

} // namespace audiocore
