#include "ViewKitQt/WindowPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewkitqt {

using viewkit::Point;
using viewkit::Rect;
using viewkit::Size;

namespace {

// Closer to each other than `gap` (two windows a gap apart, or further, are apart).
bool tooClose(const Rect& a, const Rect& b, double gap) {
    return a.minX() < b.maxX() + gap && b.minX() < a.maxX() + gap && a.minY() < b.maxY() + gap &&
           b.minY() < a.maxY() + gap;
}

double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return w > 0 && h > 0 ? w * h : 0;
}

// A neighbour's frame yielding `by` points: narrower from its right or left edge (sides 0 and
// 1), or shorter from its bottom or top (2 and 3).
Rect yielded(Rect f, int side, double by) {
    if (side < 2) f.size.width -= by;
    else f.size.height -= by;
    if (side == 1) f.origin.x += by;
    if (side == 3) f.origin.y += by;
    return f;
}

// The least whole points of `most` (or all of it) for which `frees` holds, when yielding all of
// it does.
template <class Frees> std::optional<double> leastYield(double most, const Frees& frees) {
    if (!frees(most)) return std::nullopt;
    double lo = 0, hi = std::floor(most);
    if (!frees(hi)) hi = most;
    while (hi - lo > 1) {
        const double mid = std::floor((lo + hi) / 2);
        (frees(mid) ? hi : lo) = mid;
    }
    return hi;
}

double centreDistance(const Rect& a, const Rect& b) {
    return std::hypot(a.minX() + a.width() / 2 - b.minX() - b.width() / 2,
                      a.minY() + a.height() / 2 - b.minY() - b.height() / 2);
}

Size fitted(Size s, Size room) { return {std::min(s.width, room.width), std::min(s.height, room.height)}; }
double areaOf(Size s) { return s.width * s.height; }

// `r` moved, not resized, to lie within `area` (which it fits in).
Rect within(Rect r, const Rect& area) {
    r.origin.x = std::clamp(r.origin.x, area.minX(), std::max(area.minX(), area.maxX() - r.width()));
    r.origin.y = std::clamp(r.origin.y, area.minY(), std::max(area.minY(), area.maxY() - r.height()));
    return r;
}

// The free room of the area between the windows standing in it.
class FreeRoom {
  public:
    FreeRoom(const Rect& area, std::vector<Rect> standing, double gap)
        : area_(area), standing_(std::move(standing)), gap_(gap) {}

    bool isFree(const Rect& r) const {
        return std::none_of(standing_.begin(), standing_.end(), [&](const Rect& s) { return tooClose(r, s, gap_); });
    }

    // The best place in the free room for a window asked for at `wanted`: the largest size up to
    // the wanted one (and not below `floor`), then the nearest to where it was wanted. A window
    // goes into a corner of its room, so that what is left stays in one piece.
    std::optional<Rect> best(const Rect& wanted, Size floor) const {
        std::vector<double> xs{area_.minX(), area_.maxX()}, ys{area_.minY(), area_.maxY()};
        for (const Rect& s : standing_) {
            xs.insert(xs.end(), {s.minX() - gap_, s.maxX() + gap_});
            ys.insert(ys.end(), {s.minY() - gap_, s.maxY() + gap_});
        }
        auto tidy = [](std::vector<double>& v, double lo, double hi) {
            for (double& x : v) x = std::clamp(x, lo, hi);
            std::ranges::sort(v);
            v.erase(std::unique(v.begin(), v.end()), v.end());
        };
        tidy(xs, area_.minX(), area_.maxX());
        tidy(ys, area_.minY(), area_.maxY());
        std::optional<Rect> found;
        double foundArea = -1, foundDistance = std::numeric_limits<double>::infinity();
        for (std::size_t x0 = 0; x0 < xs.size(); ++x0)
            for (std::size_t x1 = x0 + 1; x1 < xs.size(); ++x1) {
                if (xs[x1] - xs[x0] < floor.width) continue;
                for (std::size_t y0 = 0; y0 < ys.size(); ++y0)
                    for (std::size_t y1 = y0 + 1; y1 < ys.size(); ++y1) {
                        const Rect room{{xs[x0], ys[y0]}, {xs[x1] - xs[x0], ys[y1] - ys[y0]}};
                        if (room.height() < floor.height) continue;
                        const Size size = fitted(wanted.size, room.size);
                        if (areaOf(size) < foundArea || !isFree(room)) continue;
                        for (const Point corner : {room.origin, Point{room.maxX() - size.width, room.minY()},
                                                   Point{room.minX(), room.maxY() - size.height},
                                                   Point{room.maxX() - size.width, room.maxY() - size.height}}) {
                            const Rect r{corner, size};
                            const double d = centreDistance(r, wanted);
                            if (areaOf(size) > foundArea || d < foundDistance) {
                                found = r;
                                foundArea = areaOf(size);
                                foundDistance = d;
                            }
                        }
                    }
            }
        return found;
    }

  private:
    Rect area_;
    std::vector<Rect> standing_;
    double gap_;
};

} // namespace

std::vector<Rect> WindowPlacement::standingWith(const std::optional<Yield>& yield, bool withKeptClear) const {
    std::vector<Rect> standing;
    if (withKeptClear) standing = keepClear;
    for (std::size_t i = 0; i < others.size(); ++i)
        standing.push_back(yield && yield->other == i ? yield->frame : others[i].frame);
    return standing;
}

WindowPlacement::Result WindowPlacement::placeAt(Rect wanted) const {
    wanted.size = fitted(wanted.size, area.size);
    wanted = within(wanted, area);
    // What it hangs from (the tray item) stands just beside it; the windows keep their gap.
    auto freeWith = [&](std::optional<Yield> yield) {
        return FreeRoom(area, standingWith(yield, false), gap).isFree(wanted);
    };
    if (freeWith(std::nullopt)) return {wanted, std::nullopt, {}, true};

    // One neighbour yields the least that frees the place, side by side before one above the
    // other, never below its own floor.
    std::optional<Result> made;
    bool madeBeside = false;
    double madeShrink = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const Other& o = others[i];
        for (int side = 0; side < 4; ++side) {
            const bool horizontal = side < 2;
            const double most = horizontal ? o.frame.width() - o.floor.width : o.frame.height() - o.floor.height;
            if (most < 1) continue;
            const auto least = leastYield(most, [&](double by) {
                return freeWith(Yield{i, yielded(o.frame, side, by)});
            });
            if (!least) continue;
            const double hi = *least;
            if (!made || (horizontal && !madeBeside) || (horizontal == madeBeside && hi < madeShrink)) {
                made = Result{wanted, Yield{i, yielded(o.frame, side, hi)}, {}, true};
                madeBeside = horizontal;
                madeShrink = hi;
            }
        }
    }
    if (made) return *made;
    return {wanted, std::nullopt, {}, false};
}

// The window and the neighbours that may be moved laid out anew among those that may not: all
// at their floors first, the window nearest where it was wanted and each neighbour, largest
// first, nearest where it stands; then each grows back as far as the free room lets it, the
// window first. The window is tried from its wanted size down to its floor.
std::optional<WindowPlacement::Result> WindowPlacement::rearranged(Rect wanted, Size floor) const {
    std::vector<std::size_t> moving;
    std::vector<Rect> fixed = keepClear;
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (others[i].movable) moving.push_back(i);
        else fixed.push_back(others[i].frame);
    }
    if (moving.empty()) return std::nullopt;
    std::ranges::sort(moving, [&](std::size_t a, std::size_t b) {
        return areaOf(others[a].frame.size) > areaOf(others[b].frame.size);
    });
    auto floorOf = [&](std::size_t i) { return fitted(others[i].floor, others[i].frame.size); };
    for (int step = 0; step <= 4; ++step) {
        const double t = 1 - step / 4.0;
        const Size start{floor.width + (wanted.size.width - floor.width) * t,
                         floor.height + (wanted.size.height - floor.height) * t};
        // At their floors: where each goes.
        std::vector<Rect> standing = fixed;
        const auto self = FreeRoom(area, standing, gap).best({wanted.origin, start}, start);
        if (!self) continue;
        standing.push_back(*self);
        std::vector<Rect> frames(others.size());
        bool fits = true;
        for (std::size_t i : moving) {
            const Size f = floorOf(i);
            const auto r = FreeRoom(area, standing, gap).best({others[i].frame.origin, f}, f);
            if (!r) {
                fits = false;
                break;
            }
            frames[i] = *r;
            standing.push_back(*r);
        }
        if (!fits) continue;
        // Then each as large as it asked, or as the room around it now holds.
        auto grown = [&](std::size_t at, const Rect& now, const Rect& asked) {
            std::vector<Rect> rest;
            for (std::size_t k = 0; k < standing.size(); ++k)
                if (k != at) rest.push_back(standing[k]);
            const auto r = FreeRoom(area, rest, gap).best({now.origin, asked.size}, now.size);
            return r && areaOf(r->size) > areaOf(now.size) ? *r : now;
        };
        const std::size_t selfAt = fixed.size();
        standing[selfAt] = grown(selfAt, standing[selfAt], wanted);
        for (std::size_t k = 0; k < moving.size(); ++k) {
            const std::size_t i = moving[k], at = selfAt + 1 + k;
            standing[at] = frames[i] = grown(at, standing[at], others[i].frame);
        }
        Result result{standing[selfAt], std::nullopt, {}, true};
        for (std::size_t i : moving)
            if (frames[i] != others[i].frame) result.moved.push_back({i, frames[i]});
        return result;
    }
    return std::nullopt;
}

WindowPlacement::Result WindowPlacement::place(Rect wanted, Size floor) const {
    wanted.size = fitted(wanted.size, area.size);
    floor = fitted(floor, wanted.size);
    wanted = within(wanted, area);

    auto standingOf = [&](std::optional<Yield> yield) { return standingWith(yield, true); };
    const FreeRoom room(area, standingOf(std::nullopt), gap);
    if (room.isFree(wanted)) return {wanted, std::nullopt, {}, true};
    if (auto r = room.best(wanted, floor)) return {*r, std::nullopt, {}, true};

    // One neighbour yields the least that makes room: narrower from either side, or shorter
    // from the top or the bottom, never below its own floor. Of those ways: side by side before
    // one above the other (a screen is wider than it is tall), then the one that gives the window
    // the most room, then the one that takes the least, then the nearest.
    std::optional<Result> made;
    bool madeBeside = false;
    double madeArea = 0, madeShrink = 0, madeDistance = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const Other& o = others[i];
        for (int side = 0; side < 4; ++side) {
            const bool horizontal = side < 2;
            const double most = horizontal ? o.frame.width() - o.floor.width : o.frame.height() - o.floor.height;
            if (most < 1) continue;
            auto tryShrink = [&](double by) {
                return FreeRoom(area, standingOf(Yield{i, yielded(o.frame, side, by)}), gap).best(wanted, floor);
            };
            // Whole points: the least that still makes room.
            const auto least = leastYield(most, [&](double by) { return tryShrink(by).has_value(); });
            if (!least) continue;
            const double hi = *least;
            const Rect r = *tryShrink(hi);
            const double a = areaOf(r.size), d = centreDistance(r, wanted);
            const bool better =
                !made || (horizontal && !madeBeside) ||
                (horizontal == madeBeside &&
                 (a > madeArea || (a == madeArea && (hi < madeShrink || (hi == madeShrink && d < madeDistance)))));
            if (better) {
                made = Result{r, Yield{i, yielded(o.frame, side, hi)}, {}, true};
                madeBeside = horizontal;
                madeArea = a;
                madeShrink = hi;
                madeDistance = d;
            }
        }
    }
    if (made) return *made;
    if (auto r = rearranged(wanted, floor)) return *r;

    // No room at all: at its floor, where it covers the least, the window worked in counted
    // sixteen times and the kept-clear places beyond any window.
    const Size size = floor;
    std::vector<double> xs{area.minX(), area.maxX() - size.width}, ys{area.minY(), area.maxY() - size.height};
    for (const Rect& s : standingOf(std::nullopt)) {
        xs.insert(xs.end(), {s.maxX() + gap, s.minX() - gap - size.width});
        ys.insert(ys.end(), {s.maxY() + gap, s.minY() - gap - size.height});
    }
    Result least{within({wanted.origin, size}, area), std::nullopt, {}, false};
    double leastCost = std::numeric_limits<double>::infinity(), leastDistance = leastCost;
    for (double x : xs)
        for (double y : ys) {
            const Rect r = within({{x, y}, size}, area);
            double cost = 0;
            for (const Rect& k : keepClear) cost += overlap(r, k) * 1e6;
            for (const Other& o : others) cost += overlap(r, o.frame) * (o.workedIn ? 16 : 1);
            const double d = centreDistance(r, wanted);
            if (cost < leastCost || (cost == leastCost && d < leastDistance)) {
                least = {r, std::nullopt, {}, cost == 0};
                leastCost = cost;
                leastDistance = d;
            }
        }
    return least;
}

} // namespace viewkitqt
