#pragma once
// One output device's keep-alive tone, stored in the audio settings under "keepAlive" keyed by
// device UID. All five keys are always written and all five are required when reading. Values
// are stored as given; clamped() limits them when they are used.

#include "Support/Coding.h"

namespace audiocore {

struct KeepAliveSettings {
    bool enabled = false;
    double levelDB = -60;         // dBFS, used within −90 … −20
    double frequencyHz = 40;      // used within 15 … 2000
    double pulseEverySeconds = 0; // 0: a continuous tone; used within 0 … 600
    double burstSeconds = 0.5;    // tone at the start of each period; used within 0.05 … 10

    static constexpr double minLevelDB = -90, maxLevelDB = -20;
    static constexpr double minFrequencyHz = 15, maxFrequencyHz = 2000;
    static constexpr double minPulseSeconds = 0, maxPulseSeconds = 600;
    static constexpr double minBurstSeconds = 0.05, maxBurstSeconds = 10;

    // `enabled` unchanged; each number limited to its range (a value that is not a number
    // becomes the lower bound, so no tone is ever computed from NaN).
    KeepAliveSettings clamped() const;

    bool operator==(const KeepAliveSettings&) const = default;
};

} // namespace audiocore

template <> struct support::Record<audiocore::KeepAliveSettings> {
    using T = audiocore::KeepAliveSettings;
    static constexpr auto fields = std::make_tuple(
        required("enabled", &T::enabled), required("levelDB", &T::levelDB), required("frequencyHz", &T::frequencyHz),
        required("pulseEverySeconds", &T::pulseEverySeconds), required("burstSeconds", &T::burstSeconds));
};
