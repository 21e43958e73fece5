// The selected trait: set on the chosen one of several rows, read by tests and shown in dumps,
// and a rebuild that moves it is an update of both rows.
#include <gtest/gtest.h>

#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

class Choices final : public View {
  public:
    State<int> chosen{this, 0};
    Element body() const override {
        std::vector<Element> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(HStack({Text("Row " + std::to_string(i))})
                               .onTapGesture([c = chosen, i] { c.set(i); })
                               .accessibilityElement(Semantics::Children::combine)
                               .accessibilitySelected(*chosen == i));
        return VStack(Children(std::move(rows)));
    }
};

TEST(AccessibilitySelectedTest, FollowsTheChosenRow) {
    runtime::TestRuntime rt;
    TestHost host(rt, make<Choices>());
    auto row = [&](int i) { return host.find(q::text("Row " + std::to_string(i))).parent(); };
    EXPECT_TRUE(row(0).isAccessibilitySelected());
    EXPECT_FALSE(row(1).isAccessibilitySelected());
    row(2).tap();
    EXPECT_FALSE(row(0).isAccessibilitySelected());
    EXPECT_TRUE(row(2).isAccessibilitySelected());
    EXPECT_NE(host.dump().find("(selected)"), std::string::npos);
}

} // namespace
