// Settings of the microphone's noise gate.
#pragma once

#include "AudioCore/ControlRange.h"
#include "Support/Coding.h"

namespace audiocore {

struct GateSettings {
    bool enabled = false;
    double thresholdDB = -55; // dBFS below which the gate closes
    double attackMs = 3;      // detector rise and gate opening
    double releaseMs = 120;   // detector fall and gate closing

    static constexpr ControlRange thresholdRange{-80, -20};

    // The threshold within its control's range.
    GateSettings clamped() const {
        GateSettings s = *this;
        s.thresholdDB = thresholdRange.clamp(thresholdDB);
        return s;
    }

    bool operator==(const GateSettings&) const = default;
};

} // namespace audiocore

// ---- JSON form: every key required ----

template <> struct support::Record<audiocore::GateSettings> {
    using T = audiocore::GateSettings;
    static constexpr auto fields =
        std::make_tuple(required("enabled", &T::enabled), required("thresholdDB", &T::thresholdDB),
                        required("attackMs", &T::attackMs), required("releaseMs", &T::releaseMs));
};
