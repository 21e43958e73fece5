/*
 * Checks how FrameAnalyzer finds the lit area in a BGRA frame and measures its colour, using
 * painted frames whose results can be worked out by hand. The search divides the frame into square
 * cells and returns the bounds of the largest connected group of bright ones. Measuring shrinks a
 * region by an inset and averages linear light over the rest. Frames with too little data and
 * regions outside the frame must give clipped or empty results.
 */
#include "DisplayCore/Match/FrameAnalyzer.h"

#include <gtest/gtest.h>

namespace {

using namespace displaycore;

// Fills all four bytes of a pixel with the level and passes no row length, so the buffer holds
// exactly w x h x 4 bytes.
Frame blank(std::int64_t w, std::int64_t h, std::uint8_t level = 0) {
    return Frame(w, h, std::nullopt, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), level));
}

// x1 and y1 are exclusive. The region must lie within the frame, since nothing is clipped here.
void paint(Frame& f, Region r, std::uint8_t b, std::uint8_t g, std::uint8_t red) {
    for (std::int64_t y = r.y0; y < r.y1; ++y)
        for (std::int64_t x = r.x0; x < r.x1; ++x) {
            std::uint8_t* p = f.bgra.data() + f.bytesPerRow * y + 4 * x;
            p[0] = b;
            p[1] = g;
            p[2] = red;
        }
}
void paint(Frame& f, Region r, std::uint8_t v) { paint(f, r, v, v, v); }

TEST(FrameAnalyzer, TheLinearTable) {
    const auto& t = FrameAnalyzer::linear();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 1);
    // The sRGB curve has two parts: 128 lies on the power curve, while 10 is low enough for the
    // straight part, a division by 12.92.
    EXPECT_NEAR(t[128], 0.2158605, 1e-6);
    EXPECT_NEAR(t[10], 10 / 255.0 / 12.92, 1e-12);
}

TEST(FrameAnalyzer, AreasMustFillHalfAPercentOfTheGrid) {
    // 1280 x 720: cells of 9 pixels, 142 x 80 = 11,360 cells; 57 are needed.
    Frame f = blank(1280, 720);
    paint(f, {9 * 10, 9 * 10, 9 * 18, 9 * 17}, 255); // 8 x 7 = 56 cells
    EXPECT_FALSE(FrameAnalyzer::brightestRegion(f));
    // Half a percent of 11,360 is 56.8, hence 57. The single cell in the added row stretches the
    // result to y = 162, because the region is the bounding box of the group.
    paint(f, {9 * 10, 9 * 17, 9 * 11, 9 * 18}, 255); // one more cell below: 57
    EXPECT_EQ(FrameAnalyzer::brightestRegion(f), (Region{90, 90, 162, 162}));
}

TEST(FrameAnalyzer, PartlyCoveredCellsNeedHalfTheirSamples) {
    Frame f = blank(1280, 720);
    // Columns 93..170: cell 10 (90-98) has samples at 90,92,94,96,98 -> 94,96,98 white (3 of 5): in.
    // Cell 18 (162-170) samples 162..170 -> 162..168 white of 162..170 (4 of 5): in; cell 19 not.
    paint(f, {93, 90, 169, 180}, 255);
    const auto r = FrameAnalyzer::brightestRegion(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x0, 90);
    EXPECT_EQ(r->x1, 171);
    EXPECT_EQ(r->y0, 90);
    EXPECT_EQ(r->y1, 180);
}

TEST(FrameAnalyzer, DarkFramesAndSmallFrames) {
    EXPECT_FALSE(FrameAnalyzer::brightestRegion(blank(1280, 720)));
    EXPECT_FALSE(FrameAnalyzer::brightestRegion(blank(1280, 720, 40))) << "a brightest mean of 40 is no lit screen";
    // 142 whole cells of 9 pixels end at 1278, which leaves out the last two columns.
    EXPECT_EQ(FrameAnalyzer::brightestRegion(blank(1280, 720, 41)), (Region{0, 0, 1278, 720}))
        << "pixels right of the last whole cell belong to no cell";
    EXPECT_EQ(FrameAnalyzer::brightestRegion(blank(159, 100, 200)), (Region{0, 0, 158, 100})) << "cells of 2";
    EXPECT_FALSE(FrameAnalyzer::brightestRegion(blank(5, 100, 200)));
    EXPECT_TRUE(FrameAnalyzer::brightestRegion(blank(6, 6, 200)));
    EXPECT_FALSE(FrameAnalyzer::brightestRegion(Frame{}));
}

TEST(FrameAnalyzer, TiesAndCorners) {
    Frame f = blank(1280, 720);
    // The lower area is painted first, so the result can't come from the painting order.
    paint(f, {9 * 100, 9 * 40, 9 * 110, 9 * 50}, 255); // 100 cells, lower right
    paint(f, {9 * 5, 9 * 10, 9 * 15, 9 * 20}, 255);    // 100 cells, higher up
    EXPECT_EQ(FrameAnalyzer::brightestRegion(f), (Region{45, 90, 135, 180}))
        << "the first seed in row order wins a tie";

    Frame corner = blank(1280, 720);
    paint(corner, {9 * 10, 9 * 10, 9 * 20, 9 * 20}, 255); // 100 cells
    // Were diagonal neighbours joined, the result would start at 90 and cover both squares.
    // Instead the larger one wins alone.
    paint(corner, {9 * 20, 9 * 20, 9 * 31, 9 * 30}, 255); // 110 cells, touching only at a corner
    EXPECT_EQ(FrameAnalyzer::brightestRegion(corner), (Region{180, 180, 279, 270}));

    Frame dim = blank(1280, 720);
    // 900 cells at level 100 lose to 100 cells at 255, because 100 is below half of the brightest
    // mean, 127.5.
    paint(dim, {9 * 10, 9 * 10, 9 * 40, 9 * 40}, 100);
    paint(dim, {9 * 60, 9 * 10, 9 * 70, 9 * 20}, 255); // brighter, but smaller
    EXPECT_EQ(FrameAnalyzer::brightestRegion(dim), (Region{540, 90, 630, 180})) << "half of the brightest mean or more";
}

TEST(FrameAnalyzer, Measuring) {
    Frame f = blank(200, 200);
    paint(f, {0, 0, 100, 100}, 255);
    paint(f, {100, 0, 200, 100}, 128);
    paint(f, {0, 100, 100, 200}, 10, 20, 200); // blue 10, green 20, red 200
    auto white = FrameAnalyzer::measure(f, {0, 0, 100, 100}, 0.25);
    EXPECT_EQ(white.rgb, (RGB{1, 1, 1}));
    EXPECT_EQ(white.peakEncoded, 1);
    auto grey = FrameAnalyzer::measure(f, {100, 0, 200, 100}, 0.25);
    // The average is in linear light, about 0.216 for level 128, while the peak stays in encoded
    // form, 128/255 or about 0.502.
    EXPECT_NEAR(grey.rgb.g, 0.2158, 1e-4);
    EXPECT_NEAR(grey.peakEncoded, 128 / 255.0, 1e-12);
    auto red = FrameAnalyzer::measure(f, {0, 100, 100, 200}, 0.25);
    EXPECT_GT(red.rgb.r, red.rgb.g);
    EXPECT_NEAR(red.peakEncoded, 200 / 255.0, 1e-12);
    // The inset keeps the middle: a white border does not count.
    Frame framed = blank(100, 100, 255);
    // An inset of 0.25 on 100 pixels leaves 25 to 75, exactly the black square.
    paint(framed, {25, 25, 75, 75}, 0);
    EXPECT_EQ(FrameAnalyzer::measure(framed, {0, 0, 100, 100}, 0.25).rgb, (RGB{0, 0, 0}));
    // An inset of 0.5 from both sides leaves no pixels. The result is zero instead of a division
    // by a count of zero.
    auto none = FrameAnalyzer::measure(f, {10, 10, 12, 12}, 0.5);
    EXPECT_EQ(none.rgb, (RGB{0, 0, 0}));
    EXPECT_EQ(none.peakEncoded, 0);
    EXPECT_EQ(FrameAnalyzer::measure(f, {10, 10, 10, 50}, 0.0).peakEncoded, 0) << "no column";
}

TEST(FrameAnalyzer, InconsistentFramesAndRegionsNeverReadOutsideThePixels) {
    // Enough bytes for 50 full rows and 7 more. The incomplete row is ignored, so both calls work
    // on a height of 50.
    Frame shortBuffer(100, 100, std::nullopt, std::vector<std::uint8_t>(100 * 50 * 4 + 7, 200));
    EXPECT_EQ(FrameAnalyzer::brightestRegion(shortBuffer), (Region{0, 0, 100, 50}));
    EXPECT_EQ(FrameAnalyzer::measure(shortBuffer, {0, 0, 100, 100}, 0).peakEncoded, 200 / 255.0);
    // A row of 100 pixels needs 400 bytes. With a stated length of 40 the frame counts as empty,
    // although the buffer itself is large enough.
    Frame narrowRows(100, 100, 40, std::vector<std::uint8_t>(100 * 100 * 4, 200));
    EXPECT_FALSE(FrameAnalyzer::brightestRegion(narrowRows));
    EXPECT_EQ(FrameAnalyzer::measure(narrowRows, {0, 0, 100, 100}, 0).peakEncoded, 0);
    Frame f = blank(100, 100, 255);
    auto outside = FrameAnalyzer::measure(f, {-50, -51, 150, 130}, 0);
    EXPECT_EQ(outside.rgb, (RGB{1, 1, 1})) << "only pixels inside the frame";
    EXPECT_EQ(FrameAnalyzer::measure(f, {500, 500, 600, 600}, 0).peakEncoded, 0);
}

TEST(Region, AreaAndOverlap) {
    const Region a{0, 0, 10, 10};
    EXPECT_EQ(a.area(), 100);
    // Reversed edges give an area of 0, not -100.
    EXPECT_EQ((Region{10, 0, 0, 10}).area(), 0);
    EXPECT_EQ(a.overlapFraction(a), 1);
    // The smaller area is 0 here, so the fraction is defined as 0 instead of dividing by it.
    EXPECT_EQ(a.overlapFraction({5, 5, 5, 5}), 0);
    EXPECT_EQ(a.overlapFraction({20, 20, 30, 30}), 0);
    // Columns 7 to 10 overlap, 3 x 10 = 30 of 100 pixels.
    EXPECT_DOUBLE_EQ(a.overlapFraction({7, 0, 17, 10}), 0.3);
    EXPECT_DOUBLE_EQ((Region{0, 0, 100, 100}).overlapFraction({0, 0, 10, 10}), 1) << "of the smaller area";
    EXPECT_EQ(a.overlapFraction({5, 5, 50, 50}), (Region{5, 5, 50, 50}).overlapFraction(a));
}

// The three channel weights must add up to 1, so that full white has a luminance of 1.
TEST(RGB, Luminance) { EXPECT_NEAR((RGB{1, 1, 1}).luminance(), 1.0, 1e-12); }

} // namespace
