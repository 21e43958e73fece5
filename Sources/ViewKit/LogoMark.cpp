/*
 * Draws the mark from the shorter side of the size it is given, so every measure scales together
 * and the square sits at the origin. body() runs the same static drawing inside a fixed square
 * canvas and gives it an accessibility label.
 */
#include "ViewKit/LogoMark.h"

#include <algorithm>

#include "ViewKit/Brand.h"
#include "ViewKit/Painter.h"
#include "ViewKit/Views.h"

namespace viewkit {

void LogoMark::draw(Painter& p, Size size, bool background) {
    const double s = std::min(size.width, size.height);
    if (s <= 0) return;
    if (background) {
        p.fill(Path::roundedRect({{0, 0}, {s, s}}, s * 0.2237), LinearGradient{{Brand::violetBright, Brand::violetDeep},
                                                                               UnitPoint::topLeading(),
                                                                               UnitPoint::bottomTrailing()});
    }
    const Fill ink = background ? Fill(Color::white()) : Fill(Brand::violet);
    // Three vertical fader tracks with their knobs at different heights.
    const double inset = s * (background ? 0.24 : 0.12);
    const double span = s - 2 * inset;
    // The floor of one unit keeps the tracks visible at small sizes, from about 16 downwards.
    const double track = std::max(1.0, s * 0.06);
    const double knob = s * 0.16;
    const double levels[3] = {0.62, 0.28, 0.48};
    for (int i = 0; i < 3; ++i) {
        const double x = inset + span * (i / 2.0);
        p.fill(Path::roundedRect({{x - track / 2, inset}, {track, span}}, track / 2), ink.opacity(0.55));
        // With the background and s = 100, inset is 24 and span 52, so level 0.28 puts the middle
        // knob at 38.56.
        const double y = inset + span * levels[i];
        p.fill(Path::circle({x, y}, knob / 2), ink);
    }
}

Element LogoMark::body() const {
    const bool bg = background_;
    return Canvas([bg](Painter& p, Size size) { LogoMark::draw(p, size, bg); })
        .frame(size_, size_)
        .accessibilityLabel("Norvane");
}

} // namespace viewkit
