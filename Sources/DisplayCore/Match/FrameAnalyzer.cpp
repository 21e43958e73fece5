/*
 * Locates the lit screen in a camera frame and averages a rectangle's colour there.
 * brightestRegion divides the frame into square cells, flood-fills the bright ones and returns the
 * largest group as a pixel rectangle, the form that measure accepts. Finding works on encoded
 * bytes, while measure also averages linear light through the table from linear. Both take their
 * row limit from usableRows, so a frame whose buffer is shorter than its stated height is never
 * read past its end.
 */
#include "DisplayCore/Match/FrameAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace displaycore {

// Each side is clamped before multiplying, so an inverted rectangle has area 0 instead of the
// positive product of two negative sides.
std::int64_t Region::area() const { return std::max<std::int64_t>(0, x1 - x0) * std::max<std::int64_t>(0, y1 - y0); }

// Disjoint rectangles give a negative width or height, clamped to 0. Dividing by the smaller area
// means a 10x10 region wholly inside a 100x100 one scores 1, not 0.01.
double Region::overlapFraction(const Region& with) const {
    const std::int64_t w = std::max<std::int64_t>(0, std::min(x1, with.x1) - std::max(x0, with.x0));
    const std::int64_t h = std::max<std::int64_t>(0, std::min(y1, with.y1) - std::max(y0, with.y0));
    const double shared = static_cast<double>(w) * static_cast<double>(h);
    const std::int64_t smaller = std::min(area(), with.area());
    return shared / static_cast<double>(std::max<std::int64_t>(1, smaller));
}

namespace FrameAnalyzer {

const std::array<double, 256>& linear() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        // Pins both ends, so rounding in the formula cannot move black or full white off exactly 0
        // and 1.
        t[0] = 0;
        t[255] = 1;
        return t;
    }();
    return table;
}

namespace {

// The rows of the frame that lie wholly inside its bytes; 0 when a row could not hold its pixels.
std::int64_t usableRows(const Frame& f) {
    if (f.width <= 0 || f.height <= 0 || f.bytesPerRow < 4 * f.width) return 0;
    const auto size = static_cast<std::int64_t>(f.bgra.size());
    // Row y needs bytes up to bytesPerRow * y + 4 * width.
    if (size < 4 * f.width) return 0;
    // The last row needs only its pixels, not the full stride: width 100, stride 512 and 1424
    // bytes give (1424 - 400) / 512 + 1 = 3 rows.
    const std::int64_t rows = (size - 4 * f.width) / f.bytesPerRow + 1;
    return std::min(f.height, rows);
}

} // namespace

std::optional<Region> brightestRegion(const Frame& in) {
    const std::int64_t height = usableRows(in);
    const std::int64_t width = height > 0 ? in.width : 0;
    const std::int64_t m = std::min(width, height);
    // Cells scale with the shorter side but never go below 2 pixels: 1920x1080 gives c = 13 and a
    // grid of 147 by 83. Pixels left over at the right and bottom belong to no cell.
    const std::int64_t c = m > 159 ? m / 80 : 2;
    const std::int64_t cols = width / c;
    const std::int64_t rows = height / c;
    if (cols < 3 || rows < 3) return std::nullopt;

    std::vector<double> means(static_cast<std::size_t>(cols * rows));
    double max = 0;
    const std::uint8_t* px = in.bgra.data();
    for (std::int64_t j = 0; j < rows; ++j) {
        for (std::int64_t i = 0; i < cols; ++i) {
            double sum = 0;
            std::int64_t n = 0;
            for (std::int64_t y = j * c; y < (j + 1) * c; y += 2) {
                const std::uint8_t* row = px + in.bytesPerRow * y;
                for (std::int64_t x = i * c; x < (i + 1) * c; x += 2) {
                    const std::uint8_t* p = row + 4 * x;
                    // Weighted brightness of the encoded bytes in B, G, R order, so cell means run
                    // from 0 to 255.
                    sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
                    ++n;
                }
            }
            const double mean = sum / static_cast<double>(n > 1 ? n : 1);
            means[static_cast<std::size_t>(i + cols * j)] = mean;
            max = std::max(max, mean);
        }
    }
    // An absolute floor: without it, the relative threshold below would find a "screen" in a dark
    // frame too.
    if (max <= 40) return std::nullopt;

    const double threshold = 0.5 * max;
    std::vector<bool> visited(means.size(), false);
    std::vector<std::int64_t> stack;
    std::int64_t bestCount = 0;
    Region bestCells;
    bool haveBest = false;
    for (std::int64_t seed = 0; seed < cols * rows; ++seed) {
        if (visited[seed] || means[seed] < threshold) continue;
        // Cells are marked when pushed, not when popped; otherwise two neighbours could push the
        // same cell and it would be counted twice.
        visited[seed] = true;
        stack.push_back(seed);
        std::int64_t count = 0;
        // The box starts inverted, so the first cell popped sets all four edges.
        Region cells{cols, rows, -1, -1};
        while (!stack.empty()) {
            const std::int64_t cell = stack.back();
            stack.pop_back();
            ++count;
            const std::int64_t i = cell % cols;
            const std::int64_t j = cell / cols;
            cells.x0 = std::min(cells.x0, i);
            cells.y0 = std::min(cells.y0, j);
            cells.x1 = std::max(cells.x1, i + 1);
            cells.y1 = std::max(cells.y1, j + 1);
            // Only side neighbours join a group; areas touching at a corner stay separate.
            const std::int64_t neighbours[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
            for (const auto& [ni, nj] : neighbours) {
                if (ni < 0 || nj < 0 || ni >= cols || nj >= rows) continue;
                const std::int64_t n = ni + cols * nj;
                if (visited[n] || means[n] < threshold) continue;
                visited[n] = true;
                stack.push_back(n);
            }
        }
        // On equal counts the group met first in row order is kept.
        if (!haveBest || count > bestCount) {
            haveBest = true;
            bestCount = count;
            bestCells = cells;
        }
    }
    // The group must cover more than 0.5 % of the grid: of 147 * 83 = 12201 cells, 61 are too few
    // and 62 are enough.
    if (!haveBest || static_cast<double>(bestCount) / static_cast<double>(cols * rows) <= 0.005) return std::nullopt;
    return Region{c * bestCells.x0, c * bestCells.y0, std::min(in.width, c * bestCells.x1),
                  std::min(in.height, c * bestCells.y1)};
}

// The inset is a fraction cut from every side, rounded down to whole pixels: 0.25 of a 400-pixel
// width drops 100 on the left and 100 on the right.
Measurement measure(const Frame& frame, const Region& region, double inset) {
    const auto& lin = linear();
    const auto mx = static_cast<std::int64_t>(inset * static_cast<double>(region.x1 - region.x0));
    const auto my = static_cast<std::int64_t>(inset * static_cast<double>(region.y1 - region.y0));
    // Only pixels inside the frame's bytes are sampled, whatever the region says.
    const std::int64_t rows = usableRows(frame);
    const std::int64_t cols = rows > 0 ? frame.width : 0;
    double er = 0, eg = 0, eb = 0, lr = 0, lg = 0, lb = 0;
    std::int64_t n = 0;
    // The sampling grid starts at the inset corner; parts of it outside the frame are skipped.
    auto firstInside = [](std::int64_t start) { return start >= 0 ? start : start + (-start + 1) / 2 * 2; };
    const std::int64_t yEnd = std::min(region.y1 - my, rows);
    const std::int64_t xEnd = std::min(region.x1 - mx, cols);
    // A negative start moves forward in steps of 2, keeping the grid's parity: -3 becomes 1 and -4
    // becomes 0.
    const std::int64_t xStart = firstInside(region.x0 + mx);
    for (std::int64_t y = firstInside(region.y0 + my); y < yEnd; y += 2) {
        const std::uint8_t* row = frame.bgra.data() + frame.bytesPerRow * y;
        for (std::int64_t x = xStart; x < xEnd; x += 2) {
            const std::uint8_t* p = row + 4 * x;
            eb += p[0];
            eg += p[1];
            er += p[2];
            lb += lin[p[0]];
            lg += lin[p[1]];
            lr += lin[p[2]];
            ++n;
        }
    }
    // With no pixel sampled the result is all zeros, which MatchEngine::propose treats as an
    // undefined measurement because green is 0.
    if (n == 0) return {};
    const double count = static_cast<double>(n);
    // The peak is the largest of the three channel means, not the brightest single pixel, and
    // comes from the encoded sums rather than the linear ones.
    return {{lr / count, lg / count, lb / count}, std::max({er, eg, eb}) / count / 255.0};
}

} // namespace FrameAnalyzer

} // namespace displaycore
