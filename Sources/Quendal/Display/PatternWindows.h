#pragma once
// The test pattern for matching two screens by eye: three reference fields (white, neutral grey,
// dark grey) over a strip of eleven grey steps, and where its window goes on a screen.

#include "ViewKit/Geometry.h"
#include "ViewKit/View.h"

#include <string>
#include <vector>

namespace displayapp {

namespace Pattern {
// 0.0, 0.1, ..., 1.0.
const std::vector<double>& steps();
// The window of a pattern on a screen whose visible frame is `visible`: 0.6 of each side, at
// most 900 x 560 points, centred.
viewkit::Rect windowFrame(viewkit::Rect visible);
// "Test pattern — " and the screen's name.
std::string windowTitle(const std::string& screenName);
inline constexpr double stripHeight = 120;
} // namespace Pattern

class PatternView final : public viewkit::View {
  public:
    viewkit::Element body() const override;
    // The label under step i is white up to the mid step and black above it.
    static bool whiteStepLabel(double step) { return step <= 0.5; }
};

} // namespace displayapp
