// One band of an equalizer profile.
#pragma once

#include "AudioCore/BiquadCoefficients.h"
#include "AudioCore/ControlRange.h"
#include "Support/Coding.h"

namespace audiocore {

struct EQBand {
    static constexpr ControlRange gainRange{-12, 12}; // the band's slider
    double freq = 0;                                  // centre or corner frequency in Hz
    double gainDB = 0;                                // not used by highPass and lowPass
    double q = 1.41;
    BiquadCoefficients::Kind kind = BiquadCoefficients::Kind::peak;

    // A band is identified by its frequency.
    double id() const { return freq; }

    bool operator==(const EQBand&) const = default;
};

} // namespace audiocore

// ---- JSON form: every key required; a kind is its text value ----

template <> struct support::Codec<audiocore::BiquadCoefficients::Kind> {
    static JSONValue encode(audiocore::BiquadCoefficients::Kind kind) {
        return JSONValue(std::string(audiocore::kindText(kind)));
    }
    static Decoded<audiocore::BiquadCoefficients::Kind> decode(const JSONValue& j) {
        auto text = Codec<std::string>::decode(j);
        if (!text) return std::unexpected(text.error());
        if (auto kind = audiocore::kindFromText(*text)) return *kind;
        return decodeFailure("unknown filter kind \"" + *text + "\"");
    }
};

template <> struct support::Record<audiocore::EQBand> {
    using T = audiocore::EQBand;
    static constexpr auto fields = std::make_tuple(required("freq", &T::freq), required("gainDB", &T::gainDB),
                                                   required("q", &T::q), required("kind", &T::kind));
};
