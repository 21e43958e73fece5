#pragma once
// The image side of the camera match: camera frames (8-bit BGRA), pixel rectangles, linear-light
// colours, and the analysis that finds the lit screen in a frame and measures a rectangle's mean
// colour. Every second pixel of every second row is sampled; bytes become light through a
// 256-entry table. Pure functions, callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace displaycore {

struct Frame {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerRow = 0;
    std::vector<std::uint8_t> bgra; // pixel (x, y) at bytesPerRow * y + 4 * x: blue, green, red, alpha

    Frame() = default;
    Frame(std::int64_t width, std::int64_t height, std::optional<std::int64_t> bytesPerRow,
          std::vector<std::uint8_t> bgra)
        : width(width), height(height), bytesPerRow(bytesPerRow.value_or(width * 4)), bgra(std::move(bgra)) {}
};

struct Region {
    std::int64_t x0 = 0; // inclusive
    std::int64_t y0 = 0;
    std::int64_t x1 = 0; // exclusive
    std::int64_t y1 = 0;

    std::int64_t area() const;
    // The shared area as a share of the smaller area (at least 1 pixel).
    double overlapFraction(const Region& with) const;
    bool operator==(const Region&) const = default;
};

struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;
    double luminance() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
    bool operator==(const RGB&) const = default;
};

struct Measurement {
    RGB rgb;
    double peakEncoded = 0; // the brightest channel's mean, encoded, 0 to 1
};

namespace FrameAnalyzer {
// The sRGB decoding table: entry i is the linear light of byte i.
const std::array<double, 256>& linear();
// The bounding rectangle of the largest bright area, snapped to the cell grid; nothing when no
// screen is lit.
std::optional<Region> brightestRegion(const Frame& in);
// The mean linear colour of the region without `inset` of its width and height on each side.
Measurement measure(const Frame& frame, const Region& region, double inset);
} // namespace FrameAnalyzer

} // namespace displaycore
