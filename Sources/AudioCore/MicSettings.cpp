/*
 * Derives two things from the stored microphone settings without changing them: a copy held to the
 * control ranges, and one equalizer profile that folds gain, high-pass and user bands together.
 */
#include "AudioCore/MicSettings.h"

namespace audiocore {

MicSettings MicSettings::clamped() const {
    MicSettings s = *this;
    s.gainDB = gainRange.clamp(gainDB);
    s.eq = eq.clamped();
    s.gate = gate.clamped();
    s.compressor = compressor.clamped();
    return s;
}

EQProfile MicSettings::chainProfile() const {
    using Kind = BiquadCoefficients::Kind;
    EQProfile p{.enabled = true, .preampDB = gainDB, .bands = {}};
    if (highPassEnabled) p.bands.push_back(EQBand{.freq = highPassHz, .gainDB = 0, .q = 0.707, .kind = Kind::highPass});
    if (eq.enabled) {
        p.bands.insert(p.bands.end(), eq.bands.begin(), eq.bands.end());
        // With gainDB 6 and eq.preampDB -3 the preamp becomes 3; the sum is not clamped again
        // here.
        p.preampDB = gainDB + eq.preampDB;
    } else {
        for (const auto& b : eq.bands)
            if (b.kind == Kind::highPass) p.bands.push_back(b);
    }
    return p;
}

} // namespace audiocore
