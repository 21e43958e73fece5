// Scrolling a scroll view to a view by id, back to its top, and to the control Tab focuses.

#include <gtest/gtest.h>

#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace viewkit;

namespace {

// Thirty rows of about 20 points in a 100-point scroll view; the arrow keys move the selection
// and the list keeps it in view.
class LongList final : public View {
  public:
    State<int> selected{this, 0};
    Element body() const override {
        std::vector<int> rows(30);
        for (int i = 0; i < 30; ++i) rows[static_cast<std::size_t>(i)] = i;
        return ScrollView(VStack(leading, 0,
                                 {ForEach(
                                     rows, [](int i) { return i; },
                                     [this](int i) {
                                         return Text((i == *selected ? "> " : "") + std::string("row ") +
                                                     std::to_string(i))
                                             .frame(std::nullopt, 20);
                                     })}))
            .scrollTo(Key(*selected))
            .frame(200, 100)
            .accessibilityIdentifier("list")
            .focusable()
            .onKeyPress([this](const KeyEvent& e) {
                if (e.keyCode == keycode::downArrow) selected.set(std::min(29, *selected + 1));
                else if (e.keyCode == keycode::upArrow) selected.set(std::max(0, *selected - 1));
                else return KeyResult::ignored;
                return KeyResult::handled;
            });
    }
};

} // namespace

TEST(ScrollTo, TheSelectionIsScrolledIntoViewByTheSmallestScroll) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<LongList>());
    auto list = host.find(q::identifier("list"));
    const auto scroller = host.find(q::role(Role::scrollView));
    EXPECT_EQ(scroller.scrollOffset(), 0);
    list.focus();
    for (int i = 0; i < 4; ++i) host.pressKey(keycode::downArrow);
    EXPECT_EQ(scroller.scrollOffset(), 0); // row 4 (80 to 100) is still in view
    host.pressKey(keycode::downArrow);
    EXPECT_EQ(scroller.scrollOffset(), 20); // row 5 just shows at the bottom
    EXPECT_TRUE(host.find(q::containing("> row 5")).isScrolledIntoView());
    EXPECT_FALSE(host.find(q::text("row 0")).isScrolledIntoView());
    for (int i = 0; i < 30; ++i) host.pressKey(keycode::downArrow);
    EXPECT_EQ(scroller.scrollOffset(), 500); // the last row at the bottom: 600 − 100
    for (int i = 0; i < 27; ++i) host.pressKey(keycode::upArrow);
    EXPECT_EQ(scroller.scrollOffset(), 40); // row 2 at the top
}

namespace {

// Two pages in one 100-point scroll view that starts each page at its top; on the second page
// a part of it (its "section") starts at the top too whenever it changes. Below the rows, a
// button Tab reaches only by scrolling; the buttons that change the page sit after the scroll
// view.
class PagedScroller final : public View {
  public:
    State<int> page{this, 0};
    State<int> section{this, 0};
    State<int> touches{this, 0};
    Element body() const override {
        std::vector<Element> rows;
        for (int i = 0; i < 30; ++i)
            rows.push_back(Text("page " + std::to_string(*page) + " row " + std::to_string(i)).frame(std::nullopt, 20));
        Element content = VStack(leading, 0, Children(std::move(rows)));
        if (*page == 1) content = VStack(leading, 0, {std::move(content)}).scrollsToTop(Key(*section));
        return VStack(leading, 0,
                      {
                          ScrollView(VStack(leading, 0, {std::move(content), Button("Far", [] {})}))
                              .scrollsToTop(Key(*page))
                              .frame(200, 100),
                          Button("Next page", [this] { page.set(*page + 1); }),
                          Button("Next section", [this] { section.set(*section + 1); }),
                          Button("Touch " + std::to_string(*touches), [this] { touches.set(*touches + 1); }),
                      });
    }
};

} // namespace

// A new page (a new key on the scroll view) and new content inside it (a new key on a view in
// it) start at the top; a rebuild with the same keys keeps the offset, and so does the first
// display of a view that carries a key.
TEST(ScrollsToTop, ANewPageOrNewContentStartsAtTheTop) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<PagedScroller>());
    const auto scroller = host.find(q::role(Role::scrollView));
    scroller.scroll(300);
    ASSERT_EQ(scroller.scrollOffset(), 300);
    host.press(q::button("Touch 0"));
    EXPECT_EQ(scroller.scrollOffset(), 300) << "the same page keeps its place";
    host.press("Next page");
    EXPECT_TRUE(host.exists("page 1 row 0"));
    EXPECT_EQ(scroller.scrollOffset(), 0) << "another page starts at its top";

    scroller.scroll(250);
    host.press(q::button("Touch 1"));
    EXPECT_EQ(scroller.scrollOffset(), 250) << "the section's key, first shown with the page, asked for nothing";
    host.press("Next section");
    EXPECT_EQ(scroller.scrollOffset(), 0) << "new content inside the page starts at the top";
}

// Tab to a control below the visible part of a scroll view scrolls it into view.
TEST(ScrollsToTop, TabBringsTheFocusedControlIntoView) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<PagedScroller>());
    const auto scroller = host.find(q::role(Role::scrollView));
    EXPECT_FALSE(host.find(q::button("Far")).isScrolledIntoView());
    host.pressTab();
    ASSERT_TRUE(host.find(q::button("Far")).isFocused());
    EXPECT_TRUE(host.find(q::button("Far")).isScrolledIntoView());
    EXPECT_GT(scroller.scrollOffset(), 0);
}

namespace {

// A dot that pulses for ever, or stands still at full size when motion is reduced.
class PulsingDot final : public View {
  public:
    EnvironmentValue<bool> reduceMotion{this, env::reduceMotion};
    State<bool> on{this, false};
    Element body() const override {
        return Circle()
            .fill(Color::blue())
            .frame(9, 9)
            .opacity(*on ? 1.0 : 0.4)
            .scaleEffect(*on ? 1.0 : 0.75)
            .accessibilityIdentifier("dot")
            .onAppear([this] {
                if (*reduceMotion) on.set(true);
                else withAnimation(Animation::easeInOut(0.6).repeatForever(true), [this] { on.set(true); });
            });
    }
};

} // namespace

TEST(Animation, ARepeatingAnimationRunsInVirtualTimeAndReversesEachRun) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<PulsingDot>());
    auto dot = host.find(q::identifier("dot"));
    EXPECT_DOUBLE_EQ(dot.presentedOpacity(), 0.4); // it starts small and faint
    EXPECT_TRUE(host.host().isAnimating());
    host.advance(0.3); // half-way through the first run: ease-in-out gives one half
    EXPECT_NEAR(dot.presentedOpacity(), 0.7, 0.02);
    EXPECT_NEAR(dot.presentedScale(), 0.875, 0.02);
    host.advance(0.3);
    EXPECT_NEAR(dot.presentedOpacity(), 1.0, 0.02);
    host.advance(0.45); // three quarters back on the second run
    EXPECT_NEAR(dot.presentedOpacity(), 0.4 + 0.6 * (1 - Animation::ease(Animation::Curve::easeInOut, 0.75)), 0.02);
    host.advance(60);
    EXPECT_TRUE(host.host().isAnimating()); // for ever
}

TEST(Animation, ReduceMotionShowsTheEndAtOnceAndAFiniteAnimationEnds) {
    runtime::TestRuntime rt;
    TestHost still(rt, make<PulsingDot>());
    still.setReduceMotion(true);
    still.render();
    EXPECT_DOUBLE_EQ(still.find(q::identifier("dot")).presentedOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(still.find(q::identifier("dot")).presentedScale(), 1.0);
    EXPECT_FALSE(still.host().isAnimating());

    const auto once = Animation::linear(1.0);
    EXPECT_DOUBLE_EQ(once.at(0.25).fraction, 0.25);
    EXPECT_TRUE(once.at(1.0).finished);
    const auto twice = Animation::linear(1.0).repeatCount(3, true);
    EXPECT_DOUBLE_EQ(twice.at(1.25).fraction, 0.75); // the second run goes back
    EXPECT_FALSE(twice.at(2.5).finished);
    EXPECT_TRUE(twice.at(3.0).finished);
    EXPECT_DOUBLE_EQ(twice.at(3.0).fraction, 1.0);
}

namespace {

// A tile that drops 40 points with a spring and folds to its top edge, over a button that the
// tile lets clicks through to.
class DroppingTile final : public View {
  public:
    State<bool> down{this, false};
    State<bool> folded{this, false};
    State<int> presses{this, 0};
    Element body() const override {
        return ZStack(Alignment::top(), {
                                            Button("Under", [this] { presses.set(*presses + 1); }),
                                            Rectangle()
                                                .fill(Color::blue())
                                                .frame(60, 20)
                                                .offset(0, *down ? 0 : -40)
                                                .scaleEffect(*folded ? 0.5 : 1, *folded ? 0.25 : 1, UnitPoint::top())
                                                .allowsHitTesting(false)
                                                .accessibilityIdentifier("tile"),
                                        });
    }
};

} // namespace

TEST(Animation, ASpringMovesAnOffsetPastItsTargetAndSettles) {
    const auto spring = Animation::spring(0.5, 0.5);
    EXPECT_DOUBLE_EQ(spring.at(0).fraction, 0);
    double highest = 0;
    for (double t = 0; t < spring.duration(); t += 0.01) highest = std::max(highest, spring.at(t).fraction);
    EXPECT_GT(highest, 1.1); // an under-damped spring overshoots
    EXPECT_TRUE(spring.at(spring.duration()).finished);
    EXPECT_NEAR(spring.at(spring.duration() - 1e-6).fraction, 1, 2e-3);
    EXPECT_LE(Animation::spring(0.25, 1).duration(), Animation::spring(0.5, 1).duration());

    runtime::TestRuntime rt;
    TestHost host(rt, make<DroppingTile>());
    auto tile = [&] { return host.find(q::identifier("tile")); };
    EXPECT_EQ(tile().presentedOffset().y, -40);
    auto view = host.host().root()->view;
    ASSERT_TRUE(view);
    auto& dropping = static_cast<DroppingTile&>(*view);
    withAnimation(Animation::spring(0.4, 0.7), [&] { dropping.down.set(true); });
    host.settle();
    host.advance(0.1);
    EXPECT_GT(tile().presentedOffset().y, -40);
    EXPECT_LT(tile().presentedOffset().y, 0);
    host.advance(2);
    EXPECT_EQ(tile().presentedOffset().y, 0);
    EXPECT_FALSE(host.host().isAnimating());

    withAnimation(Animation::linear(1), [&] { dropping.folded.set(true); });
    host.settle();
    host.advance(0.5);
    EXPECT_NEAR(tile().presentedScales().x, 0.75, 1e-9);
    EXPECT_NEAR(tile().presentedScales().y, 0.625, 1e-9);
    EXPECT_EQ(tile().presentedScales().anchor, UnitPoint::top());
    EXPECT_NE(host.dump(DumpOptions{.components = true, .layout = true, .styles = true})
                  .find(".scaleEffect(0.5, 0.25, anchor 0.5,0)"),
              std::string::npos);

    // Clicks pass through the tile; the button under it takes them.
    EXPECT_FALSE(tile().takesClicks());
    EXPECT_TRUE(host.find(q::button("Under")).takesClicks());
    EXPECT_THROW(tile().press(), ViewKitError);
}
