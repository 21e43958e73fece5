/*
 * Small value types that layout code passes around by copy. A parent offers a ProposedSize, a
 * child answers with a Size, and the result is placed as a Rect. Edge sets select which sides an
 * EdgeInsets fills, and Alignment pairs one choice per axis. The types hold no shared state, and
 * their equality is memberwise, so doubles compare exactly, without tolerance.
 */
#pragma once
// Points, sizes, insets and alignments of the view layer. Lengths are in points.

#include <cstdint>
#include <limits>
#include <optional>

namespace viewkit {

// As an offered length this is a value, unlike a missing dimension, so code that needs a usable
// width has to test for it separately.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    // The far edges are derived from origin and size: an origin x of 10 with width 30 gives 40.
    // Moving the origin therefore moves both edges and keeps the size.
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A size offered to a view; a missing dimension asks for the view's ideal size on that axis.
struct ProposedSize {
    // Empty is not the same as zero: zero offers no room, while empty leaves the length to the
    // view. One axis can be set while the other stays empty.
    std::optional<double> width, height;
    static ProposedSize unspecified() { return {}; }
    friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

enum class Axis : std::uint8_t { horizontal, vertical };

// Edge sets, combinable with |: Edge::horizontal is leading | trailing.
enum class Edge : std::uint8_t {
    // Each single edge owns one bit, so sets combine without overlap: horizontal is 2 | 8 = 10,
    // vertical is 1 | 4 = 5, and all is their sum, 15. A new value must keep to this scheme or
    // contains gives wrong answers.
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = leading | trailing,
    vertical = top | bottom,
    all = 15,
};
constexpr Edge operator|(Edge a, Edge b) {
    return static_cast<Edge>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
// True only when every bit of e is in the set. contains(Edge::all, Edge::vertical) holds, but
// contains(Edge::top, Edge::vertical) does not, since 1 & 5 is 1 and not 5.
constexpr bool contains(Edge set, Edge e) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(e)) == static_cast<std::uint8_t>(e);
}

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    // Edges outside the set get 0. The initialisers follow the field order top, leading, bottom,
    // trailing, so make(Edge::horizontal, 8) yields {0, 8, 0, 8}; reordering the fields would
    // silently change which side each value reaches.
    static EdgeInsets make(Edge edges, double v) {
        return {contains(edges, Edge::top) ? v : 0, contains(edges, Edge::leading) ? v : 0,
                contains(edges, Edge::bottom) ? v : 0, contains(edges, Edge::trailing) ? v : 0};
    }
    double horizontal() const { return leading + trailing; }
    double vertical() const { return top + bottom; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

enum class HorizontalAlignment : std::uint8_t { leading, center, trailing };
enum class VerticalAlignment : std::uint8_t { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    friend bool operator==(const Alignment&, const Alignment&) = default;

    // Relies on the member defaults, which are center on both axes.
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
    static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
    static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
};

} // namespace viewkit
