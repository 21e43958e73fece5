// One biquad filter section: the Audio EQ Cookbook shapes, normalised by a0,
// evaluated in double precision with the band clamps below.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace audiocore {

struct BiquadCoefficients {
    enum class Kind { peak, lowShelf, highShelf, highPass, lowPass };

    // Every kind, in the order they are listed.
    static constexpr std::array<Kind, 5> allKinds{Kind::peak, Kind::lowShelf, Kind::highShelf, Kind::highPass,
                                                  Kind::lowPass};

    // Pass-through section.
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    BiquadCoefficients() = default;
    BiquadCoefficients(double b0, double b1, double b2, double a1, double a2)
        : b0(b0), b1(b1), b2(b2), a1(a1), a2(a2) {}

    // Frequencies count as at least 10 Hz and at most 49 % of the sample rate;
    // Q as at least 0.05. The gain is not used by highPass and lowPass.
    BiquadCoefficients(Kind kind, double freq, double gainDB, double q, double sampleRate);

    static BiquadCoefficients identity() { return {}; }

    // Magnitude response in dB at a frequency (no clamping).
    double magnitudeDB(double frequency, double sampleRate) const;

    bool operator==(const BiquadCoefficients&) const = default;
};

// The stored text of a kind ("peak", "lowShelf", ...).
std::string_view kindText(BiquadCoefficients::Kind kind);
// The kind with that exact text, or none.
std::optional<BiquadCoefficients::Kind> kindFromText(std::string_view text);

// Memory of one section on one channel.
struct BiquadState {
    double z1 = 0.0;
    double z2 = 0.0;

    bool operator==(const BiquadState&) const = default;
};

} // namespace audiocore
