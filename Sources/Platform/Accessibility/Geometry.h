#pragma once
// Points, sizes and rectangles in screen points, as the window server and the accessibility
// interface hand them out. Which way y points depends on who hands them out: accessibility
// and window-server frames have their origin at the top left of the primary screen with y
// downward; the application framework's screens have it at the bottom left with y upward.

#include <algorithm>
#include <cmath>

namespace platform::accessibility {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double width, double height) : x(x), y(y), width(width), height(height) {}
    constexpr Rect(Point origin, Size size) : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

    constexpr double minX() const { return x; }
    constexpr double minY() const { return y; }
    constexpr double maxX() const { return x + width; }
    constexpr double maxY() const { return y + height; }
    constexpr double midX() const { return x + width / 2; }
    constexpr double midY() const { return y + height / 2; }
    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    constexpr bool isEmpty() const { return !(width > 0) || !(height > 0); }

    // The area both rectangles cover; 0 when they do not overlap.
    double overlapArea(const Rect& o) const {
        const double w = std::min(maxX(), o.maxX()) - std::max(minX(), o.minX());
        const double h = std::min(maxY(), o.maxY()) - std::max(minY(), o.minY());
        return (w > 0 && h > 0) ? w * h : 0;
    }
    // The rectangle shrunk by `d` on every side (never below zero size).
    Rect insetBy(double d) const { return {x + d, y + d, std::max(0.0, width - 2 * d), std::max(0.0, height - 2 * d)}; }

    bool operator==(const Rect&) const = default;
};

} // namespace platform::accessibility
