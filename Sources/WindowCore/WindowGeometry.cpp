/*
 * Computes target frames for the window actions without touching any window. Each placement first
 * takes the usable area, the visible frame less the clamped gap, then works out edges inside it
 * and rounds them through snapped. Zones are built from column and row spans, while the other
 * placements start from the window's present frame. settle comes last in the sequence, once the
 * window has shown what size it really took.
 */
#include "WindowCore/WindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace windowcore::geometry {

double clampGap(double gap) {
    // Tested before the clamp because NaN would pass through std::clamp. Infinity also becomes 0,
    // not the maximum; finite values such as 45 and -5 become 30 and 0.
    if (!std::isfinite(gap)) return 0;
    return std::clamp(gap, 0.0, maxGap);
}

Rect usable(const Rect& visible, double gap) { return visible.insetBy(clampGap(gap)); }

Rect snapped(const Rect& r) {
    // Rounds the edges and derives the size from them, so two zones sharing an edge round it
    // alike. From x 10.4 and width 20.4 the edges 10.4 and 30.8 become 10 and 31, width 21;
    // rounding x and width separately would end at 30.
    const double x0 = std::round(r.minX()), x1 = std::round(r.maxX());
    const double y0 = std::round(r.minY()), y1 = std::round(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// The near and far edge of a span along one axis of length `length` from `start`.
std::pair<double, double> spanEdges(double start, double length, Span s, double gap) {
    // The gaps between columns come off the length before it is divided. For length 1000, gap 10
    // and the last two of three columns, a cell is 980 / 3 = 326.67, the span starts at 336.67 and
    // ends at 1000, since it also covers the gap between its two columns.
    const double cell = (length - (s.columns - 1) * gap) / s.columns;
    const double lo = start + s.first * (cell + gap);
    return {lo, lo + s.count * cell + (s.count - 1) * gap};
}

// Keeps [lo, lo + size) inside [min, max) as far as the size allows (the near edge wins).
double keepInside(double lo, double size, double min, double max) { return std::max(min, std::min(lo, max - size)); }

} // namespace

Rect zone(const Rect& area, Span horizontal, Span vertical, double gap) {
    // Clamped here as well because zoneFor passes the caller's raw gap; the space between zones
    // then matches the margin that usable left.
    gap = clampGap(gap);
    const auto [x0, x1] = spanEdges(area.minX(), area.width, horizontal, gap);
    const auto [y0, y1] = spanEdges(area.minY(), area.height, vertical, gap);
    return snapped({x0, y0, x1 - x0, y1 - y0});
}

std::optional<Rect> zoneFor(WindowAction action, const Rect& visible, double gap, int halfStep) {
    const Rect a = usable(visible, gap);
    const Span whole{1, 0, 1};
    // A half as it cycles: one of two, two of three, one of three columns.
    auto near = [&](int step) -> Span {
        switch (step % 3) {
        case 1: return {3, 0, 2};
        case 2: return {3, 0, 1};
        default: return {2, 0, 1};
        }
    };
    auto far = [&](int step) -> Span {
        switch (step % 3) {
        case 1: return {3, 1, 2};
        case 2: return {3, 2, 1};
        default: return {2, 1, 1};
        }
    };
    switch (action) {
    case WindowAction::leftHalf: return zone(a, near(halfStep), whole, gap);
    case WindowAction::rightHalf: return zone(a, far(halfStep), whole, gap);
    case WindowAction::topHalf: return zone(a, whole, near(halfStep), gap);
    case WindowAction::bottomHalf: return zone(a, whole, far(halfStep), gap);
    case WindowAction::topLeft: return zone(a, {2, 0, 1}, {2, 0, 1}, gap);
    case WindowAction::topRight: return zone(a, {2, 1, 1}, {2, 0, 1}, gap);
    case WindowAction::bottomLeft: return zone(a, {2, 0, 1}, {2, 1, 1}, gap);
    case WindowAction::bottomRight: return zone(a, {2, 1, 1}, {2, 1, 1}, gap);
    case WindowAction::firstThird: return zone(a, {3, 0, 1}, whole, gap);
    case WindowAction::centerThird: return zone(a, {3, 1, 1}, whole, gap);
    case WindowAction::lastThird: return zone(a, {3, 2, 1}, whole, gap);
    case WindowAction::firstTwoThirds: return zone(a, {3, 0, 2}, whole, gap);
    case WindowAction::lastTwoThirds: return zone(a, {3, 1, 2}, whole, gap);
    case WindowAction::maximize: return zone(a, whole, whole, gap);
    // These actions depend on the window's own frame or on other screens, so the caller must
    // handle them before asking for a zone.
    default: return std::nullopt;
    }
}

Rect maximizeHeight(const Rect& window, const Rect& visible, double gap) {
    const Rect a = usable(visible, gap);
    // Only a window wider than the area is narrowed; otherwise the width stays and x shifts just
    // enough to fit.
    const double width = std::min(window.width, a.width);
    return snapped({keepInside(window.x, width, a.minX(), a.maxX()), a.y, width, a.height});
}

Rect centered(const Rect& window, const Rect& visible, double gap) {
    const Rect a = usable(visible, gap);
    const double w = std::min(window.width, a.width), h = std::min(window.height, a.height);
    return snapped({a.midX() - w / 2, a.midY() - h / 2, w, h});
}

Rect resized(const Rect& window, const Rect& visible, double gap, bool grow) {
    const Rect a = usable(visible, gap);
    if (grow) {
        // Each edge moves out by the step but stops at the area, so a window already against one
        // side grows only on the other.
        const double x0 = std::max(a.minX(), window.minX() - resizeStep);
        const double x1 = std::min(a.maxX(), window.maxX() + resizeStep);
        const double y0 = std::max(a.minY(), window.minY() - resizeStep);
        const double y1 = std::min(a.maxY(), window.maxY() + resizeStep);
        // A window partly off the area keeps at least its own size.
        return snapped({std::min(x0, window.minX()), std::min(y0, window.minY()),
                        std::max(x1, window.maxX()) - std::min(x0, window.minX()),
                        std::max(y1, window.maxY()) - std::min(y0, window.minY())});
    }
    Rect r = window;
    // The step comes off both sides, so 220 shrinks to 160 and 219 stays as it is. Width and
    // height are judged separately, and one may shrink while the other stays.
    if (window.width - 2 * resizeStep >= smallestSize) {
        r.x += resizeStep;
        r.width -= 2 * resizeStep;
    }
    if (window.height - 2 * resizeStep >= smallestSize) {
        r.y += resizeStep;
        r.height -= 2 * resizeStep;
    }
    return snapped(r);
}

Rect moved(const Rect& window, const Rect& fromVisible, const Rect& toVisible, double gap) {
    const Rect from = usable(fromVisible, gap), to = usable(toVisible, gap);
    const double w = std::min(window.width, to.width), h = std::min(window.height, to.height);
    // The centre keeps its relative place.
    const double fx = from.width > 0 ? (window.midX() - from.minX()) / from.width : 0.5;
    const double fy = from.height > 0 ? (window.midY() - from.minY()) / from.height : 0.5;
    const double x = keepInside(to.minX() + fx * to.width - w / 2, w, to.minX(), to.maxX());
    const double y = keepInside(to.minY() + fy * to.height - h / 2, h, to.minY(), to.maxY());
    return snapped({x, y, w, h});
}

Rect settle(const Rect& actual, const Rect& target, const Rect& visible, double gap) {
    const Rect a = usable(visible, gap);
    auto axis = [](double tMin, double tMax, double size, double aMin, double aMax) {
        // The target's edges are rounded and the area's may not be, so an exact comparison could
        // miss an edge that was meant to touch.
        const bool nearEdge = std::abs(tMin - aMin) < 0.5;
        const bool farEdge = std::abs(tMax - aMax) < 0.5;
        double lo;
        // For a right half from 500 to 1000 where the window insists on 600, this gives 400,
        // keeping the right edge at 1000. A target touching both edges keeps the near one.
        if (farEdge && !nearEdge) lo = tMax - size;
        else if (nearEdge) lo = tMin;
        else lo = (tMin + tMax) / 2 - size / 2;
        return keepInside(lo, size, aMin, aMax);
    };
    const double x = axis(target.minX(), target.maxX(), actual.width, a.minX(), a.maxX());
    const double y = axis(target.minY(), target.maxY(), actual.height, a.minY(), a.maxY());
    // Only the position is rounded; the size stays exactly what the window chose.
    return {std::round(x), std::round(y), actual.width, actual.height};
}

} // namespace windowcore::geometry
