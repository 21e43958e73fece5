#pragma once
// One proposal of the camera match: from the two screens' measured linear colours, the external
// monitor's brightness and gains and a tolerance, the errors, whether the screens match, and the
// brightness and gains to write next. Colour is corrected through red and blue relative to a
// green held still; light through brightness, using a prediction of what the gain change alone
// does to it. Pure; callable from any thread.

#include "DisplayCore/Match/FrameAnalyzer.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace displaycore {

struct MatchTolerance {
    double chroma = 0.03;
    double luminance = 0.05;
    bool operator==(const MatchTolerance&) const = default;
};

// The external monitor's values as read over DDC/CI.
struct SamsungState {
    std::int64_t brightness = 0;
    std::int64_t maxBrightness = 0;
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
    std::int64_t maxGain = 0;
    bool operator==(const SamsungState&) const = default;
};

struct MatchProposal {
    enum class Limit { tooDim, tooBright };

    double eLuminance = 0;
    double eRed = 0;
    double eBlue = 0;
    bool converged = false;
    std::int64_t brightness = 0;
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
    std::optional<Limit> limit;

    static std::string_view text(Limit limit);
    static std::optional<Limit> limitFrom(std::string_view text);
    bool operator==(const MatchProposal&) const = default;
};

struct MatchConfig {
    double gray = 0.5;
    std::int64_t maxIterations = 8;
    double settleSeconds = 1.2;
    std::int64_t framesPerMeasure = 3;
    MatchTolerance tolerance = {};
    bool operator==(const MatchConfig&) const = default;
};

namespace MatchEngine {
// A measurement that leaves a ratio undefined (a green channel or the built-in luminance of 0,
// values that are not finite) gives a proposal that keeps every value, is not converged and has
// no limit; its errors are not finite.
MatchProposal propose(const RGB& samsung, const RGB& mac, const SamsungState& state, const MatchTolerance& tolerance);
} // namespace MatchEngine

} // namespace displaycore
