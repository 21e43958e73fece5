/*
 * Computes the next gains and brightness from one pair of measured colours. The order matters: red
 * and blue errors set the gains, the rounded gains predict the light they will leave, and
 * brightness corrects only that remainder. Nothing is kept between calls, so each proposal depends
 * solely on the measurements, state and tolerance passed in.
 */
#include "DisplayCore/Match/MatchEngine.h"

#include <algorithm>
#include <cmath>

namespace displaycore {

namespace {
// Below 1, so a step closes only part of the gap: a light ratio of 1.2 scales brightness by
// 1.2^-0.85 = 0.856 rather than 0.833.
constexpr double kDamping = 0.85;
constexpr double kGamma = 2.2;
constexpr double kGainExponent = 0.3863636363636363; // kDamping / kGamma

// Halves away from zero, as a whole number (far beyond any VCP range it saturates).
std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(std::round(std::clamp(v, -1e15, 1e15))); }

// The lower bound is applied last, so a negative upper limit still yields 0.
std::int64_t clampTo(std::int64_t v, std::int64_t upper) { return std::max<std::int64_t>(std::min(v, upper), 0); }

bool finite(const RGB& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }
} // namespace

std::string_view MatchProposal::text(Limit limit) {
    return limit == Limit::tooDim ? "Samsung is at maximum brightness and still dimmer than the MacBook"
                                  : "Samsung is at minimum brightness and still brighter than the MacBook";
}

// Inverse of text: only an exact match of the whole sentence gives a limit back.
std::optional<MatchProposal::Limit> MatchProposal::limitFrom(std::string_view t) {
    for (Limit l : {Limit::tooDim, Limit::tooBright})
        if (text(l) == t) return l;
    return std::nullopt;
}

MatchProposal MatchEngine::propose(const RGB& S, const RGB& M, const SamsungState& state, const MatchTolerance& tol) {
    MatchProposal p;
    // Dividing by green cancels overall brightness, leaving only the tint: red/green of 1.1
    // against 1.0 gives an error of 0.1.
    p.eRed = (S.r / S.g) / (M.r / M.g) - 1;
    p.eBlue = (S.b / S.g) / (M.b / M.g) - 1;
    const double YS = S.luminance();
    const double YM = M.luminance();
    p.eLuminance = YS / YM - 1;

    const double gR = static_cast<double>(state.red);
    const double gG = static_cast<double>(state.green);
    const double gB = static_cast<double>(state.blue);
    const double gMax = static_cast<double>(state.maxGain);
    // Too much red lowers the gain: error 0.1 at gain 50 gives 50 * (1 / 1.1)^0.386 = 48.2.
    double desiredRed = gR * std::pow(1 / (1 + p.eRed), kGainExponent);
    double desiredBlue = gB * std::pow(1 / (1 + p.eBlue), kGainExponent);
    double desiredGreen = gG;

    // A measurement that leaves a ratio undefined (no green, no built-in light, values that are
    // not finite, a ratio error of -100 %) changes nothing.
    if (!finite(S) || !finite(M) || !(S.g > 0) || !(M.g > 0) || !(YM > 0) || !std::isfinite(p.eRed) ||
        !std::isfinite(p.eBlue) || !std::isfinite(p.eLuminance) || !std::isfinite(desiredRed) ||
        !std::isfinite(desiredBlue)) {
        p.converged = false;
        p.brightness = clampTo(state.brightness, state.maxBrightness);
        p.red = clampTo(state.red, state.maxGain);
        p.green = clampTo(state.green, state.maxGain);
        p.blue = clampTo(state.blue, state.maxGain);
        return p;
    }

    p.converged =
        std::abs(p.eRed) < tol.chroma && std::abs(p.eBlue) < tol.chroma && std::abs(p.eLuminance) < tol.luminance;

    // Gains above the maximum are scaled together, which keeps their ratios: 110, 100, 90 with a
    // maximum of 100 become 100, 90.9, 81.8. This is the only place where the desired green
    // changes.
    const double top = std::max(std::max(desiredRed, gG), desiredBlue);
    if (top > gMax) {
        const double scale = gMax / top;
        desiredRed *= scale;
        desiredGreen *= scale;
        desiredBlue *= scale;
    }

    auto gain = [&](double desired, double error, std::int64_t current) {
        if (!std::isfinite(desired)) return clampTo(current, state.maxGain);
        std::int64_t v = roundHalfAway(desired);
        // Rounding can swallow a small correction: gain 20 with error 0.04 gives 19.7, which
        // rounds back to 20. One step is forced so that an error outside the tolerance still moves
        // the gain, unless the clamp stops it.
        if (std::abs(error) > tol.chroma && v == current) v = error > 0 ? current - 1 : current + 1;
        return clampTo(v, state.maxGain);
    };
    p.red = gain(desiredRed, p.eRed, state.red);
    p.blue = gain(desiredBlue, p.eBlue, state.blue);
    p.green = std::isfinite(desiredGreen) ? clampTo(roundHalfAway(desiredGreen), state.maxGain)
                                          : clampTo(state.green, state.maxGain);

    const double d = YS > 1e-9 ? YS : 1e-9;
    auto factor = [](std::int64_t proposed, std::int64_t current) {
        // A gain of 0 has no usable ratio, so its channel is predicted unchanged.
        if (current <= 0) return 1.0;
        return std::pow(static_cast<double>(proposed) / static_cast<double>(current), kGamma);
    };
    // Each channel's share of the light is scaled by its gain change. With equal luminances, gains
    // all going from 100 to 90 predict 0.9^2.2 - 1 = -0.21, which brightness must make up.
    const double predicted =
        YS *
            (0.2126 * S.r / d * factor(p.red, state.red) + 0.7152 * S.g / d * factor(p.green, state.green) +
             0.0722 * S.b / d * factor(p.blue, state.blue)) /
            YM -
        1;

    const double Br = static_cast<double>(state.brightness);
    const double desiredBrightness = Br * std::pow(1 / (1 + predicted), kDamping);
    if (std::isfinite(desiredBrightness)) {
        std::int64_t b = roundHalfAway(desiredBrightness);
        // Also the way up from brightness 0, where the multiplication above would stay at 0
        // forever.
        if (std::abs(predicted) > tol.luminance && b == state.brightness)
            b = predicted > 0 ? state.brightness - 1 : state.brightness + 1;
        p.brightness = clampTo(b, state.maxBrightness);
    } else {
        p.brightness = clampTo(state.brightness, state.maxBrightness);
    }

    // Compares the value before rounding and clamping: with a maximum of 100, 100.4 still rounds
    // into range, while 101 reports tooDim.
    if (desiredBrightness > static_cast<double>(state.maxBrightness) + 0.5) p.limit = MatchProposal::Limit::tooDim;
    else if (state.brightness == 0 && predicted > tol.luminance) p.limit = MatchProposal::Limit::tooBright;
    return p;
}

} // namespace displaycore
