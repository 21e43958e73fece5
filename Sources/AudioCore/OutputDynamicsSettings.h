// Settings of the system output's compressor and peak limiter.
#pragma once

#include "AudioCore/CompressorSettings.h"

namespace audiocore {

struct OutputDynamicsSettings {
    CompressorSettings compressor{};
    bool limiterEnabled = false;
    double ceilingDB = -1; // limiter ceiling in dBFS
    double limiterReleaseMs = 80;

    static constexpr ControlRange ceilingRange{-12, 0};

    bool isActive() const { return compressor.enabled || limiterEnabled; }

    // The compressor's levels and the ceiling within their controls' ranges.
    OutputDynamicsSettings clamped() const {
        OutputDynamicsSettings s = *this;
        s.compressor = compressor.clamped();
        s.ceilingDB = ceilingRange.clamp(ceilingDB);
        return s;
    }

    bool operator==(const OutputDynamicsSettings&) const = default;
};

} // namespace audiocore

// ---- JSON form: a missing key takes its default; a present one must have the
// right type, and a present compressor must be complete ----

template <> struct support::Record<audiocore::OutputDynamicsSettings> {
    using T = audiocore::OutputDynamicsSettings;
    static constexpr auto fields =
        std::make_tuple(defaulted("compressor", &T::compressor), defaulted("limiterEnabled", &T::limiterEnabled),
                        defaulted("ceilingDB", &T::ceilingDB), defaulted("limiterReleaseMs", &T::limiterReleaseMs));
};
