// A view-that-fits measured by its parent at more than one width (its ideal width first, then
// the width it gets) keeps one choice: the one for the width it is placed in, so the page
// settles instead of rebuilding between the two.
#include <gtest/gtest.h>

#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

Element choiceButtons() {
    return Group({Button("Save it for later", [] {}), Button("Back", [] {}), Button("Not now", [] {})});
}

TEST(ViewThatFitsChoiceTest, ThePlacedWidthDecidesAndThePageSettles) {
    runtime::TestRuntime rt;
    Element page = ScrollView(VStack(leading, 12,
                                     {
                                         HStack({Text("A title"), Spacer()}),
                                         ViewThatFits(Axis::horizontal, {HStack(center, 8, {choiceButtons()}),
                                                                         VStack(leading, 8, {choiceButtons()})}),
                                     })
                                  .padding(16));
    for (double width : {180.0, 900.0}) {
        TestHost host(rt, page, {width, 400});
        host.render();
        const auto builds = host.host().buildCount();
        host.advance(1);
        EXPECT_LE(host.host().buildCount(), builds + 1) << width;
        const auto back = host.find(q::button("Back")).frame(), notNow = host.find(q::button("Not now")).frame();
        if (width < 300) EXPECT_LT(back.origin.y, notNow.origin.y);
        else EXPECT_EQ(back.origin.y, notNow.origin.y);
    }
}

} // namespace
