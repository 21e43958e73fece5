// One band of an equalizer profile.
#pragma once

#include "AudioCore/BiquadCoefficients.h"

namespace audiocore {

struct EQBand {
    double freq = 0;   // centre or corner frequency in Hz
    double gainDB = 0; // not used by highPass and lowPass
    double q = 1.41;
    BiquadCoefficients::Kind kind = BiquadCoefficients::Kind::peak;

    // A band is identified by its frequency.
    double id() const { return freq; }

    bool operator==(const EQBand&) const = default;
};

} // namespace audiocore
