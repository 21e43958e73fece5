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
