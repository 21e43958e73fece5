// A whole equalizer curve, and the built-in ten-band curves.
#pragma once

#include "AudioCore/EQBand.h"

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace audiocore {

struct EQProfile {
    static constexpr ControlRange preampRange{-12, 6}; // the preamp's slider
    static constexpr std::array<double, 10> tenBandFrequencies{32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

    // For each of the ten frequencies, a peak band at 0 dB with Q 1.41.
    static std::vector<EQBand> flatBands();

    bool enabled = true;
    double preampDB = 0; // applied after the bands, before the soft clip
    std::vector<EQBand> bands = flatBands();

    // Enabled; the ten frequencies paired with the gains in order as peak bands
    // with Q 1.41, stopping at the shorter list.
    static EQProfile tenBand(std::span<const double> gains, double preampDB);

    static EQProfile flat();

    // The factory curves, by name, in their listed order.
    static const std::vector<std::pair<std::string, EQProfile>>& presets();

    // Minus the largest band gain when that is above 0, else 0.
    double autoPreampDB() const;

    // The profile as the equalizer plays it: the preamp and every band's gain within their
    // controls' ranges; everything else as it is.
    EQProfile clamped() const;

    bool operator==(const EQProfile&) const = default;
};

} // namespace audiocore

// ---- JSON form: every key required; bands in order ----

template <> struct support::Record<audiocore::EQProfile> {
    using T = audiocore::EQProfile;
    static constexpr auto fields = std::make_tuple(required("enabled", &T::enabled), required("preampDB", &T::preampDB),
                                                   required("bands", &T::bands));
};
