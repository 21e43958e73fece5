/*
 * Designs one filter section from a shape, frequency, gain and Q, and evaluates the response of a
 * finished section. The constructor derives shared terms from the clamped inputs, fills an
 * unnormalised numerator and denominator for the shape, then divides by na0. magnitudeDB relies on
 * that division, since it takes the leading denominator coefficient as 1. The two text functions
 * share a single mapping, so they cannot drift apart.
 */
#include "AudioCore/BiquadCoefficients.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audiocore {

BiquadCoefficients::BiquadCoefficients(Kind kind, double freq, double gainDB, double q, double sampleRate) {
    // At 48000 Hz a request for 30000 Hz becomes 23520 Hz. Staying under half the sample rate
    // keeps w below pi, so s and alpha stay positive.
    const double f = std::min(std::max(freq, 10.0), 0.49 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // Dividing by 40 gives the square root of the linear gain, because a peak applies A in the
    // numerator and 1/A in the denominator. For +6 dB, A is about 1.413 and the gain at the centre
    // is A * A, about 1.995.
    const double A = std::pow(10.0, gainDB / 40.0);
    const double alpha = s / (2.0 * std::max(q, 0.05));

    double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;
    switch (kind) {
    case Kind::peak:
        nb0 = 1 + alpha * A;
        nb1 = -2 * c;
        nb2 = 1 - alpha * A;
        na0 = 1 + alpha / A;
        na1 = -2 * c;
        na2 = 1 - alpha / A;
        break;
    case Kind::lowShelf: {
        const double k = 2 * std::sqrt(A) * alpha;
        nb0 = A * ((A + 1) - (A - 1) * c + k);
        nb1 = 2 * A * ((A - 1) - (A + 1) * c);
        nb2 = A * ((A + 1) - (A - 1) * c - k);
        na0 = (A + 1) + (A - 1) * c + k;
        na1 = -2 * ((A - 1) + (A + 1) * c);
        na2 = (A + 1) + (A - 1) * c - k;
        break;
    }
    case Kind::highShelf: {
        const double k = 2 * std::sqrt(A) * alpha;
        nb0 = A * ((A + 1) + (A - 1) * c + k);
        nb1 = -2 * A * ((A - 1) + (A + 1) * c);
        nb2 = A * ((A + 1) + (A - 1) * c - k);
        na0 = (A + 1) - (A - 1) * c + k;
        na1 = 2 * ((A - 1) - (A + 1) * c);
        na2 = (A + 1) - (A - 1) * c - k;
        break;
    }
    case Kind::highPass:
        nb0 = (1 + c) / 2;
        nb1 = -(1 + c);
        nb2 = (1 + c) / 2;
        na0 = 1 + alpha;
        na1 = -2 * c;
        na2 = 1 - alpha;
        break;
    case Kind::lowPass:
        nb0 = (1 - c) / 2;
        nb1 = 1 - c;
        nb2 = (1 - c) / 2;
        na0 = 1 + alpha;
        na1 = -2 * c;
        na2 = 1 - alpha;
        break;
    }
    // The filtering loop has no a0 term, so all five coefficients must be scaled by the same na0.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

double BiquadCoefficients::magnitudeDB(double frequency, double sampleRate) const {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    const double nRe = b0 + b1 * c1 + b2 * c2;
    const double nIm = -(b1 * s1 + b2 * s2);
    const double dRe = 1 + a1 * c1 + a2 * c2;
    const double dIm = -(a1 * s1 + a2 * s2);
    // The ratio is of squared magnitudes, hence 10 and not 20 before the logarithm, and no square
    // root. A pass-through section gives 1 / 1, which is 0 dB.
    return 10.0 * std::log10((nRe * nRe + nIm * nIm) / (dRe * dRe + dIm * dIm));
}

std::string_view kindText(BiquadCoefficients::Kind kind) {
    switch (kind) {
    case BiquadCoefficients::Kind::peak: return "peak";
    case BiquadCoefficients::Kind::lowShelf: return "lowShelf";
    case BiquadCoefficients::Kind::highShelf: return "highShelf";
    case BiquadCoefficients::Kind::highPass: return "highPass";
    case BiquadCoefficients::Kind::lowPass: return "lowPass";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "peak";
}

std::optional<BiquadCoefficients::Kind> kindFromText(std::string_view text) {
    for (auto kind : BiquadCoefficients::allKinds) {
        if (kindText(kind) == text) return kind;
    }
    return std::nullopt;
}

} // namespace audiocore
