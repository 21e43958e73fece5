// The range of a level's control on the audio pages. The settings records keep what their files
// hold; the engines play each level within its control's range, and the pages show it so.
#pragma once

namespace audiocore {

struct ControlRange {
    double lower, upper;

    // `v` within the range; a value that is not a number becomes the lower bound.
    constexpr double clamp(double v) const {
        if (!(v > lower)) return lower;
        return v > upper ? upper : v;
    }
};

} // namespace audiocore
