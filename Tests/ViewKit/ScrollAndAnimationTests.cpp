// Scrolling a scroll view to a view by id.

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
        return ScrollView(VStack(leading, 0, {ForEach(rows, [](int i) { return i; }, [this](int i) {
                              return Text((i == *selected ? "> " : "") + std::string("row ") + std::to_string(i)).frame(std::nullopt, 20);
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

}  // namespace

TEST(ScrollTo, TheSelectionIsScrolledIntoViewByTheSmallestScroll) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<LongList>());
    auto list = host.find(q::identifier("list"));
    const auto scroller = host.find(q::role(Role::scrollView));
    EXPECT_EQ(scroller.scrollOffset(), 0);
    list.focus();
    for (int i = 0; i < 4; ++i) host.pressKey(keycode::downArrow);
    EXPECT_EQ(scroller.scrollOffset(), 0);  // row 4 (80 to 100) is still in view
    host.pressKey(keycode::downArrow);
    EXPECT_EQ(scroller.scrollOffset(), 20);  // row 5 just shows at the bottom
    EXPECT_TRUE(host.find(q::containing("> row 5")).isScrolledIntoView());
    EXPECT_FALSE(host.find(q::text("row 0")).isScrolledIntoView());
    for (int i = 0; i < 30; ++i) host.pressKey(keycode::downArrow);
    EXPECT_EQ(scroller.scrollOffset(), 500);  // the last row at the bottom: 600 − 100
    for (int i = 0; i < 27; ++i) host.pressKey(keycode::upArrow);
    EXPECT_EQ(scroller.scrollOffset(), 40);  // row 2 at the top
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

}  // namespace

TEST(Animation, ARepeatingAnimationRunsInVirtualTimeAndReversesEachRun) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<PulsingDot>());
    auto dot = host.find(q::identifier("dot"));
    EXPECT_DOUBLE_EQ(dot.presentedOpacity(), 0.4);  // it starts small and faint
    EXPECT_TRUE(host.host().isAnimating());
    host.advance(0.3);  // half-way through the first run: ease-in-out gives one half
    EXPECT_NEAR(dot.presentedOpacity(), 0.7, 0.02);
    EXPECT_NEAR(dot.presentedScale(), 0.875, 0.02);
    host.advance(0.3);
    EXPECT_NEAR(dot.presentedOpacity(), 1.0, 0.02);
    host.advance(0.45);  // three quarters back on the second run
    EXPECT_NEAR(dot.presentedOpacity(), 0.4 + 0.6 * (1 - Animation::ease(Animation::Curve::easeInOut, 0.75)), 0.02);
    host.advance(60);
    EXPECT_TRUE(host.host().isAnimating());  // for ever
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
    EXPECT_DOUBLE_EQ(twice.at(1.25).fraction, 0.75);  // the second run goes back
    EXPECT_FALSE(twice.at(2.5).finished);
    EXPECT_TRUE(twice.at(3.0).finished);
    EXPECT_DOUBLE_EQ(twice.at(3.0).fraction, 1.0);
}
