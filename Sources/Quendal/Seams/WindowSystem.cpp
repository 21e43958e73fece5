#include "Quendal/Seams/WindowSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace seams {

namespace {

bool screenHolds(const viewkit::Rect& r, viewkit::Point p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

double screenOverlap(const viewkit::Rect& a, const viewkit::Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return w > 0 && h > 0 ? w * h : 0;
}

viewkit::Point rectCentre(const viewkit::Rect& r) { return {r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

// `r` taken from `from` to `to`, keeping its place relative to both.
viewkit::Rect carryAcross(const viewkit::Rect& r, const viewkit::Rect& from, const viewkit::Rect& to) {
    const double sx = from.width() > 0 ? to.width() / from.width() : 1;
    const double sy = from.height() > 0 ? to.height() / from.height() : 1;
    return {{to.minX() + (r.minX() - from.minX()) * sx, to.minY() + (r.minY() - from.minY()) * sy},
            {r.width() * sx, r.height() * sy}};
}

} // namespace

std::optional<std::size_t> ScreenMapping::simulatedScreenAt(viewkit::Point p) const {
    if (screens.empty()) return std::nullopt;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screenHolds(screens[i].simulated, p)) return i;
    return 0;
}

std::optional<std::size_t> ScreenMapping::realScreenFor(const viewkit::Rect& r) const {
    if (screens.empty()) return std::nullopt;
    std::size_t best = 0;
    double most = 0;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (const double a = screenOverlap(r, screens[i].real); a > most) {
            most = a;
            best = i;
        }
    if (most > 0) return best;
    const viewkit::Point c = rectCentre(r);
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const viewkit::Point s = rectCentre(screens[i].real);
        if (const double d = std::hypot(s.x - c.x, s.y - c.y); d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

viewkit::Rect ScreenMapping::toSimulated(const viewkit::Rect& real, std::size_t screen) const {
    if (screen >= screens.size()) return real;
    return carryAcross(real, screens[screen].real, screens[screen].simulated);
}

viewkit::Rect ScreenMapping::toReal(const viewkit::Rect& simulated, std::size_t screen) const {
    if (screen >= screens.size()) return simulated;
    return carryAcross(simulated, screens[screen].simulated, screens[screen].real);
}

viewkit::Rect ScreenMapping::toSimulated(const viewkit::Rect& real) const {
    // Through the place that holds the rectangle's centre: its centre then lands on that
    // simulated screen, through which toReal carries it back unchanged.
    const viewkit::Point c = rectCentre(real);
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screenHolds(screens[i].real, c)) return toSimulated(real, i);
    const auto i = realScreenFor(real);
    return i ? toSimulated(real, *i) : real;
}

viewkit::Rect ScreenMapping::toReal(const viewkit::Rect& simulated) const {
    const auto i = simulatedScreenAt(rectCentre(simulated));
    return i ? toReal(simulated, *i) : simulated;
}

std::optional<std::size_t> ScreenMapping::screenForReal(const viewkit::Rect& real,
                                                        std::optional<std::size_t> kept) const {
    if (screens.empty()) return std::nullopt;
    if (kept && *kept < screens.size() && screenOverlap(real, screens[*kept].real) > 0) return kept;
    const viewkit::Point c = rectCentre(real);
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screenHolds(screens[i].real, c)) return i;
    return realScreenFor(real);
}

std::optional<std::size_t> ScreenMapping::screenForSimulated(const viewkit::Rect& simulated,
                                                             std::optional<std::size_t> kept) const {
    if (screens.empty()) return std::nullopt;
    if (kept && *kept < screens.size() && screenOverlap(simulated, screens[*kept].simulated) > 0) return kept;
    return simulatedScreenAt(rectCentre(simulated));
}

} // namespace seams
