/*
 * Builds equalizer profiles from a fixed table of ten frequencies and derives values from existing
 * ones. The presets go through tenBand(), while flat() relies on the default member values.
 * Nothing here changes a profile in place: clamped() edits a copy and autoPreampDB() only reports
 * a number.
 */
#include "AudioCore/EQProfile.h"

#include <algorithm>

namespace audiocore {

std::vector<EQBand> EQProfile::flatBands() {
    std::vector<EQBand> bands;
    bands.reserve(tenBandFrequencies.size());
    for (double f : tenBandFrequencies) bands.push_back(EQBand{.freq = f, .gainDB = 0});
    return bands;
}

EQProfile EQProfile::tenBand(std::span<const double> gains, double preampDB) {
    // The empty list replaces the member default of flatBands(); without it the loop would append
    // to ten flat bands, and ten gains would yield twenty.
    EQProfile p{.enabled = true, .preampDB = preampDB, .bands = {}};
    const std::size_t n = std::min(gains.size(), tenBandFrequencies.size());
    for (std::size_t i = 0; i < n; ++i) {
        p.bands.push_back(EQBand{.freq = tenBandFrequencies[i], .gainDB = gains[i]});
    }
    return p;
}

EQProfile EQProfile::flat() { return EQProfile{}; }

EQProfile EQProfile::clamped() const {
    EQProfile p = *this;
    p.preampDB = preampRange.clamp(preampDB);
    for (auto& b : p.bands) b.gainDB = EQBand::gainRange.clamp(b.gainDB);
    return p;
}

const std::vector<std::pair<std::string, EQProfile>>& EQProfile::presets() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const auto list = [] {
        using G = std::array<double, 10>;
        auto make = [](const char* name, double preamp, G gains) {
            return std::pair<std::string, EQProfile>{name, tenBand(gains, preamp)};
        };
        return std::vector<std::pair<std::string, EQProfile>>{
            make("Flat", 0, G{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            make("Bass boost", -3, G{5, 4.5, 3.5, 2, 0.5, 0, 0, 0, 0, 0}),
            make("Treble boost", -3, G{0, 0, 0, 0, 0, 0.5, 2, 3.5, 4.5, 5}),
            make("Vocal", -3, G{-2, -1.5, -1, 0, 1.5, 3, 3.5, 2.5, 0.5, 0}),
            make("Loudness", -4, G{5, 4, 2, 0, -1, -0.5, 0, 2, 4, 5}),
            make("Small speakers", -3, G{-4, -2, 2, 3, 2, 0, 0, 1, 2, 2}),
        };
    }();
    return list;
}

double EQProfile::autoPreampDB() const {
    if (bands.empty()) return 0;
    double loudest = bands.front().gainDB;
    for (const auto& b : bands) loudest = std::max(loudest, b.gainDB);
    // Bass boost peaks at 5 and gives -5; a largest gain of 0 gives plain 0 rather than -0.
    return loudest > 0 ? -loudest : 0;
}

} // namespace audiocore
