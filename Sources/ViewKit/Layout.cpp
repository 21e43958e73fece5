/*
 * Wraps children into rows at their ideal sizes. Measuring and placing each walk the children on
 * their own and share no state, so the break rule and the spacing have to stay the same in both,
 * or the rows placed will not match the size reported.
 */
#include "ViewKit/Layout.h"

#include <algorithm>
#include <cstdio>

namespace viewkit {

Size FlowLayout::sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const {
    const double maxWidth = proposal.width ? *proposal.width : infinity;
    double x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const auto* s : subviews) {
        const Size size = s->sizeThatFits(ProposedSize::unspecified());
        // x already holds the gap after the previous child: with spacing 8, a limit of 100 and
        // children 50 and 45 wide, 58 + 45 = 103 wraps.
        if (x > 0 && x + size.width > maxWidth) {
            y += lineHeight + spacing_;
            x = 0;
            lineHeight = 0;
        }
        x += size.width + spacing_;
        widest = std::max(widest, x - spacing_);
        lineHeight = std::max(lineHeight, size.height);
    }
    return {proposal.width ? *proposal.width : widest, y + lineHeight};
}

void FlowLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
    double x = bounds.minX(), y = bounds.minY(), lineHeight = 0;
    for (const auto* s : subviews) {
        const Size size = s->sizeThatFits(ProposedSize::unspecified());
        if (x + size.width > bounds.maxX() && x > bounds.minX()) {
            x = bounds.minX();
            y += lineHeight + spacing_;
            lineHeight = 0;
        }
        s->place({x, y}, ProposedSize{size.width, size.height});
        lineHeight = std::max(lineHeight, size.height);
        x += size.width + spacing_;
    }
}

std::string FlowLayout::describe() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "Flow(spacing %g)", spacing_);
    return buf;
}

} // namespace viewkit
