#pragma once
// Where each window action puts a window, as pure functions of the window's frame and the
// screens' visible frames (top-left coordinates). The gap is kept between the screen's edges
// and the window and between neighbouring zones; edges land on whole points, so neighbouring
// zones meet exactly.

#include "Platform/Accessibility/Geometry.h"
#include "WindowCore/WindowAction.h"

#include <optional>

namespace windowcore::geometry {

using Rect = platform::accessibility::Rect;

// Gaps outside this span are clamped to it (what the settings allow).
inline constexpr double maxGap = 30;
// How much larger/smaller change each edge, and the size smaller never goes below.
inline constexpr double resizeStep = 30;
inline constexpr double smallestSize = 160;

double clampGap(double gap);

// The area windows may take on a screen: the visible frame less the gap on every side.
Rect usable(const Rect& visible, double gap);

// A span of `count` of `columns` equal columns from column `first`, with the gap between
// columns, across the usable area (rows alike for the vertical axis).
struct Span {
    int columns = 1, first = 0, count = 1;
};
Rect zone(const Rect& usable, Span horizontal, Span vertical, double gap);

// The zone of a positioning action (halves, quarters, thirds, two thirds, maximize); none for
// the others. `halfStep` chooses the size of a half when halves cycle: 0 one half, 1 two
// thirds, 2 one third.
std::optional<Rect> zoneFor(WindowAction action, const Rect& visible, double gap, int halfStep = 0);

Rect maximizeHeight(const Rect& window, const Rect& visible, double gap);
Rect centered(const Rect& window, const Rect& visible, double gap);
// larger (grow = true) or smaller, about the window's centre, within the usable area.
Rect resized(const Rect& window, const Rect& visible, double gap, bool grow);
// To another screen: the same place relative to the usable area, the size kept when it fits.
Rect moved(const Rect& window, const Rect& fromVisible, const Rect& toVisible, double gap);

// Where a window that took `actual` size (not the `target` it was asked for) goes: on each
// axis aligned with the edge of the usable area the target touched (its far edge when only
// that one, its near edge otherwise), centred on the target when it touched neither, and
// kept inside the usable area as far as its size allows.
Rect settle(const Rect& actual, const Rect& target, const Rect& visible, double gap);

// A rectangle with its edges rounded to whole points.
Rect snapped(const Rect& r);

} // namespace windowcore::geometry
