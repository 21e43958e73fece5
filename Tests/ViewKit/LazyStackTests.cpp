// Lazy stacks: only the rows in or near the visible part of their scroll view are built, the
// content keeps the height of every row, and scrolling to a row by id builds it first.

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace viewkit;

namespace {

// A row that counts how often its body runs and keeps the taps it took as view state.
class CountingRow final : public View {
  public:
    CountingRow(int n, double height, std::shared_ptr<int> bodies)
        : n_(n), height_(height), bodies_(std::move(bodies)) {}
    State<int> taps{this, 0};
    Element body() const override {
        ++*bodies_;
        std::string title = "row " + std::to_string(n_);
        if (*taps) title += " tapped " + std::to_string(*taps);
        return Text(title).frame(std::nullopt, height_).onTapGesture([this] { taps.set(*taps + 1); });
    }

  private:
    int n_;
    double height_;
    std::shared_ptr<int> bodies_;
};

// `count` rows of `rowHeight` points (estimated at `estimate`) in a 100-point scroll view that
// keeps the selected row in view; two buttons above select a far row and the first.
class LazyList final : public View {
  public:
    LazyList(int count, double rowHeight, double estimate, std::shared_ptr<int> bodies)
        : count_(count), rowHeight_(rowHeight), estimate_(estimate), bodies_(std::move(bodies)) {}
    State<int> selected{this, 0};
    Element body() const override {
        std::vector<int> rows(static_cast<std::size_t>(count_));
        std::iota(rows.begin(), rows.end(), 0);
        return VStack(leading, 0,
                      {
                          HStack(center, 8,
                                 {
                                     Button("Show row 150", [this] { selected.set(150); }),
                                     Button("Show row 0", [this] { selected.set(0); }),
                                 })
                              .frame(std::nullopt, 30),
                          ScrollView(LazyVStack(
                                         leading, 0, estimate_, rows, [](int i) { return i; },
                                         [this](int i) { return CountingRow(i, rowHeight_, bodies_); })
                                         .accessibilityIdentifier("rows"))
                              .scrollTo(Key(*selected))
                              .frame(200, 100),
                      });
    }

  private:
    int count_;
    double rowHeight_, estimate_;
    std::shared_ptr<int> bodies_;
};

struct Lazy : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<int> bodies = std::make_shared<int>(0);

    static std::vector<int> builtRows(TestHost& host) {
        std::vector<int> out;
        for (int i = 0; i < 400; ++i)
            if (host.exists(q::text("row " + std::to_string(i)))) out.push_back(i);
        return out;
    }
    static std::vector<int> range(int first, int last) {
        std::vector<int> v(static_cast<std::size_t>(last - first + 1));
        std::iota(v.begin(), v.end(), first);
        return v;
    }
};

} // namespace

// Rows of 20 points in a 100-point view with a margin of 120 points on either side: at the top
// rows 0 to 10 are built, at offset 2000 the rows that meet 1880 to 2220, that is 94 to 110.
TEST_F(Lazy, OnlyTheRowsNearTheVisiblePartAreBuiltAndTheContentKeepsEveryRow) {
    TestHost host(rt, make<LazyList>(200, 20, 20, bodies));
    host.render();
    EXPECT_EQ(builtRows(host), range(0, 10));
    EXPECT_EQ(host.find(q::identifier("rows")).frame().height(), 4000);
    const auto scroller = host.find(q::role(Role::scrollView));

    scroller.scroll(2000);
    EXPECT_EQ(scroller.scrollOffset(), 2000);
    EXPECT_EQ(builtRows(host), range(94, 110));
    const auto row = host.find(q::text("row 100"));
    EXPECT_EQ(row.frame().minY() - scroller.frame().minY(), 2000); // placed where its row is
    EXPECT_TRUE(row.isScrolledIntoView());
    EXPECT_FALSE(host.find(q::text("row 106")).isScrolledIntoView());

    // A scroll that stays inside the built margin builds nothing.
    const int before = *bodies;
    scroller.scroll(2040);
    EXPECT_EQ(*bodies, before);
    EXPECT_EQ(builtRows(host), range(94, 110));

    // A rebuild runs the bodies of the built rows only.
    host.find(q::text("row 103")).tap();
    EXPECT_TRUE(host.exists(q::text("row 103 tapped 1")));
    EXPECT_EQ(*bodies - before, 17);

    scroller.scroll(1e6); // clamped to the end: 4000 − 100
    EXPECT_EQ(scroller.scrollOffset(), 3900);
    EXPECT_EQ(builtRows(host), range(189, 199));
    EXPECT_EQ(host.find(q::identifier("rows")).frame().height(), 4000);
}

// Rows are 30 points but estimated at 20: once rows are measured, rows not built yet count at the
// measured mean, so the content is right and a far row ends up exactly at the bottom edge.
TEST_F(Lazy, ScrollingToAFarRowBuildsItAndShowsItByTheSmallestScroll) {
    TestHost host(rt, make<LazyList>(200, 30, 20, bodies));
    host.render();
    const auto scroller = host.find(q::role(Role::scrollView));
    // The first build knows no visible part yet and builds the rows within the margin: 0 to 5 at
    // the estimate. Measured at 30 they reach 180, past the visible part and half the margin.
    EXPECT_EQ(builtRows(host), range(0, 5));
    EXPECT_EQ(host.find(q::identifier("rows")).frame().height(), 6000);

    host.press("Show row 150");
    const auto row = host.find(q::text("row 150"));
    EXPECT_TRUE(row.isScrolledIntoView());
    EXPECT_NEAR(row.frame().maxY() - scroller.frame().minY() - scroller.scrollOffset(), 100, 0.5); // at the bottom edge
    EXPECT_TRUE(host.exists(q::text("row 147")));
    EXPECT_FALSE(host.exists(q::text("row 0")));
    EXPECT_EQ(row.frame().height(), 30);

    host.press("Show row 0");
    EXPECT_EQ(scroller.scrollOffset(), 0);
    EXPECT_TRUE(host.find(q::text("row 0")).isScrolledIntoView());
    EXPECT_FALSE(host.exists(q::text("row 150")));
}

// A row that leaves the built range goes away with its view state; built again it has the same
// identity and starts afresh (as a row built for the first time).
TEST_F(Lazy, ARowScrolledOutAndBackKeepsItsIdentityButNotItsState) {
    TestHost host(rt, make<LazyList>(200, 20, 20, bodies));
    host.find(q::text("row 2")).tap();
    const auto row = host.find(q::text("row 2 tapped 1"));
    const auto scroller = host.find(q::role(Role::scrollView));
    scroller.scroll(2000);
    EXPECT_FALSE(row.exists());
    scroller.scroll(0);
    ASSERT_TRUE(row.exists());
    EXPECT_EQ(row.text(), "row 2");
    EXPECT_EQ(host.find(q::text("row 2")).id(), row.id());
}

// Without a scroll view around it there is nothing to leave out.
TEST(LazyVStack, OutsideAScrollViewEveryRowIsBuilt) {
    runtime::TestRuntime rt;
    std::vector<std::string> names{"a", "b", "c"};
    TestHost host(rt, LazyVStack(
                          leading, 4, 20, names, [](const std::string& s) { return s; },
                          [](const std::string& s) { return Text(s).frame(std::nullopt, 10); }));
    EXPECT_EQ(host.dump(), "LazyVStack\n  Text \"a\"\n  Text \"b\"\n  Text \"c\"\n");
    EXPECT_EQ(host.find(q::text("c")).frame().minY(), 28);
}
