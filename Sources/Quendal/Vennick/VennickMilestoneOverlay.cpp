/*
 * Places the controller's milestone as a card keyed by its id, so that the next milestone starts
 * with its own landed and folded state rather than the last card's.
 */
#include "Quendal/Vennick/VennickMilestoneOverlay.h"

#include "Quendal/Vennick/VennickMilestoneView.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

Element VennickMilestoneOverlay::body() const {
    const auto& m = controller->milestone.get();
    if (!m) return Empty();
    return VStack(center, 0, {Element(VennickMilestoneView(*m)).id(Key(m->id()))})
        .padding(EdgeInsets{VennickMilestoneView::topSpace, 0, 0, 0})
        .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::top()})
        .allowsHitTesting(false);
}

} // namespace vennickapp
