#pragma once
// Light as the simulated screens emit it and the simulated camera sees it: linear-light RGB
// (1 = the reference white) and the sRGB transfer curve between encoded levels and light.

#include <algorithm>
#include <cmath>

namespace platform::displays {

struct LinearRGB {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const LinearRGB&) const = default;
};

// An sRGB colour with each channel encoded 0 (black) to 1 (white).
struct EncodedRGB {
    double r = 0;
    double g = 0;
    double b = 0;
    static EncodedRGB gray(double level) { return {level, level, level}; }
    bool operator==(const EncodedRGB&) const = default;
};

inline double srgbToLinear(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double linearToSRGB(double l) {
    l = std::clamp(l, 0.0, 1.0);
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

} // namespace platform::displays
