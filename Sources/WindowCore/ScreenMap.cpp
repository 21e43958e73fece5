/*
 * Converts the screens from bottom-left to top-left coordinates and picks the one a rectangle
 * belongs to. Both directions go through flip about the primary screen's top edge, so the first
 * screen in the list must be the primary one.
 */
#include "WindowCore/ScreenMap.h"

#include <cmath>
#include <limits>

namespace windowcore {

namespace {
double primaryTop(const std::vector<platform::accessibility::Screen>& screens) {
    return screens.empty() ? 0 : screens.front().frame.maxY();
}
// Its own inverse: with top 900, y 100 and height 200 give 900 - 300 = 600, and 600 gives 900 -
// 800 = 100 again.
Rect flip(const Rect& r, double top) { return {r.x, top - r.maxY(), r.width, r.height}; }
} // namespace

std::vector<ScreenMap::Entry> ScreenMap::current(const platform::accessibility::Screens& screens) {
    const auto list = screens.screens();
    const double top = primaryTop(list);
    std::vector<Entry> out;
    out.reserve(list.size());
    for (const auto& s : list) out.push_back({s.displayID, s.name, flip(s.frame, top), flip(s.visibleFrame, top)});
    return out;
}

std::optional<ScreenMap::Entry> ScreenMap::best(const Rect& rect, const std::vector<Entry>& screens) {
    if (screens.empty()) return std::nullopt;
    const Entry* best = nullptr;
    double bestArea = 0;
    for (const auto& s : screens) {
        const double area = s.frame.overlapArea(rect);
        // Strictly greater, so a screen that merely touches the rectangle is no match and ties
        // keep the earlier screen.
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    if (best) return *best;
    // No overlap: the screen closest to the rectangle's centre.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& s : screens) {
        // Zero while the centre lies within the screen's horizontal span, else the distance to the
        // nearer edge.
        const double dx = std::max({s.frame.minX() - rect.midX(), 0.0, rect.midX() - s.frame.maxX()});
        const double dy = std::max({s.frame.minY() - rect.midY(), 0.0, rect.midY() - s.frame.maxY()});
        const double d = std::hypot(dx, dy);
        if (d < bestDistance) {
            bestDistance = d;
            best = &s;
        }
    }
    // The first screen serves when no distance compared below infinity, as with a NaN coordinate.
    return best ? std::optional<Entry>(*best) : std::optional<Entry>(screens.front());
}

Rect ScreenMap::toAppKit(const Rect& rect, const platform::accessibility::Screens& screens) {
    return flip(rect, primaryTop(screens.screens()));
}

} // namespace windowcore
