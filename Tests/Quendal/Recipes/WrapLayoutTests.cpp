#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Quendal/Recipes/WrapLayout.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace viewkit;
using recipesapp::WrapLayout;

namespace {

// A child of a fixed ideal size that records where it was placed and what it was offered.
struct FixedChild final : LayoutSubview {
    explicit FixedChild(Size s) : ideal(s) {}
    Size sizeThatFits(ProposedSize) const override { return ideal; }
    // Const because the layout reaches its children through const pointers, which is why the
    // recorded fields are mutable.
    void place(Point origin, ProposedSize proposal) const override {
        placedAt = origin;
        offered = proposal;
    }
    Size ideal;
    // No expected position is negative, so a child the layout forgot to place fails the
    // comparison.
    mutable Point placedAt{-1, -1};
    mutable ProposedSize offered;
};

struct Row {
    std::vector<FixedChild> children;
    // The pointers lead into the vector, so the row must outlive the result and gain no children
    // while it is used.
    LayoutSubviews subviews() const {
        std::vector<const LayoutSubview*> p;
        for (const auto& c : children) p.push_back(&c);
        return LayoutSubviews(p);
    }
};

Row row(std::vector<Size> sizes) {
    Row r;
    for (Size s : sizes) r.children.emplace_back(s);
    return r;
}

ProposedSize width(std::optional<double> w) { return ProposedSize{w, std::nullopt}; }

} // namespace

TEST(WrapLayoutTest, SizeThatFitsFollowsTheLinesItWouldMake) {
    struct Case {
        const char* what;
        std::vector<Size> sizes;
        std::optional<double> proposed;
        Size expected;
    };
    // With a width proposed, that width is reported even when the lines are narrower or a child is
    // wider. Without one, everything stays on one line: 40 + 6 + 50 + 6 + 30 = 132. A line may
    // fill the width exactly, as 40 + 6 + 50 does at 96.
    const std::vector<Case> cases = {
        {"no items, a width", {}, 200, {200, 0}},
        {"no items, no width", {}, std::nullopt, {0, 0}},
        {"one line, a width", {{40, 20}, {50, 26}, {30, 22}}, 200, {200, 26}},
        {"one line, no width: the widths and the gaps", {{40, 20}, {50, 26}, {30, 22}}, std::nullopt, {132, 26}},
        {"exactly fills the width", {{40, 20}, {50, 20}}, 96, {96, 20}},
        {"wraps: lines and the gap between them", {{40, 20}, {50, 26}, {30, 22}}, 100, {100, 26 + 6 + 22}},
        {"one child wider than the width stands alone", {{300, 20}, {30, 10}}, 100, {100, 20 + 6 + 10}},
        {"one per line", {{90, 10}, {90, 12}, {90, 14}}, 100, {100, 10 + 6 + 12 + 6 + 14}},
    };
    for (const auto& c : cases) {
        const Row r = row(c.sizes);
        const Size s = WrapLayout(6).sizeThatFits(width(c.proposed), r.subviews());
        EXPECT_DOUBLE_EQ(s.width, c.expected.width) << c.what;
        EXPECT_DOUBLE_EQ(s.height, c.expected.height) << c.what;
    }
}

TEST(WrapLayoutTest, PlacesTopAlignedOnWrappedLinesAtFullIdealSize) {
    Row r = row({{40, 20}, {50, 26}, {30, 22}, {300, 18}, {10, 10}});
    // The bounds start at 10, 100 and not at zero, so a layout that forgot to add the origin would
    // fail.
    WrapLayout(6).placeSubviews(Rect{{10, 100}, {100, 200}}, width(100), r.subviews());
    const std::vector<Point> expected = {
        {10, 100},                              // first line: 40 + 6 + 50 = 96 fits in 100
        {56, 100},          {10, 100 + 26 + 6}, // 96 + 6 + 30 passes the edge: new line under the tallest
        {10, 132 + 22 + 6},                     // too wide for what is left: alone, not shrunk
        {10, 160 + 18 + 6},                     // the wide one filled its line
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(r.children[i].placedAt.x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(r.children[i].placedAt.y, expected[i].y) << i;
        // Each child is offered its own ideal size and not the line's width, so the one of 300
        // keeps its size in bounds of 100.
        EXPECT_EQ(r.children[i].offered.width, r.children[i].ideal.width) << i;
        EXPECT_EQ(r.children[i].offered.height, r.children[i].ideal.height) << i;
    }
    EXPECT_EQ(WrapLayout(6).describe(), "Wrap(spacing 6)");
}

TEST(FlowChipsTest, OnChipsShowTheirSymbolOffChipsTheDashedCircle) {
    // Declared before the host that refers to it, so it is destroyed after it.
    runtime::TestRuntime rt;
    TestHost host(
        rt, recipesapp::FlowChips({{"speaker.wave.2", "Desk speakers", true}, {"display", "Studio Display", false}})
                .frame(120, std::nullopt));
    EXPECT_TRUE(host.exists(q::image("speaker.wave.2")));
    EXPECT_FALSE(host.exists(q::image("display")));
    EXPECT_TRUE(host.exists(q::image("circle.dashed")));
    EXPECT_EQ(host.find(q::text("Desk speakers")).foreground().hex(), "#5B2BD8");
    // Two chips that do not fit side by side in 120 points: the second goes under the first.
    const Rect a = host.find(q::text("Desk speakers")).frame();
    const Rect b = host.find(q::text("Studio Display")).frame();
    // Strictly greater, since y grows downward: the second label has to start below the end of the
    // first, which rules out sharing a line.
    EXPECT_GT(b.minY(), a.maxY());
}
