/*
 * Builds a wrapping row of capsule chips: FlowChips() turns its items into elements and hands them
 * to a WrapLayout, which leaves measuring and placing to flow_. Both steps use the same flow_, so
 * the measured size and the placement share one spacing.
 */
#include "Quendal/Recipes/WrapLayout.h"

#include <cstdio>
#include <memory>

#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;

Size WrapLayout::sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const {
    return flow_.sizeThatFits(proposal, subviews);
}

void WrapLayout::placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews) const {
    flow_.placeSubviews(bounds, proposal, subviews);
}

std::string WrapLayout::describe() const {
    char buf[48];
    // %g drops trailing zeros, so a spacing of 6 gives "Wrap(spacing 6)"; snprintf keeps the text
    // within buf.
    std::snprintf(buf, sizeof buf, "Wrap(spacing %g)", spacing());
    return buf;
}

namespace {

Element chip(const FlowChip& item) {
    const Fill ink = item.on ? Fill(Brand::accentText) : Fill(Color::secondary());
    const Fill back = item.on ? Fill(Brand::violet.opacity(0.15)) : Fill(Color::primary().opacity(0.06));
    return HStack(center, 5,
                  {
                      Image(item.on ? item.symbol : std::string("circle.dashed")).font(Font::system(12)),
                      Text(item.text).font(Font::system(13, FontWeight::medium, FontDesign::rounded)).lineLimit(1),
                  })
        .padding(EdgeInsets{4, 9, 4, 9})
        .background(Capsule(true).fill(back))
        .foregroundStyle(ink);
}

} // namespace

Element FlowChips(std::vector<FlowChip> items) {
    std::vector<Element> chips;
    chips.reserve(items.size());
    for (const FlowChip& item : items) chips.push_back(chip(item));
    // The elements keep the order of the items, and an empty list gives a layout without children.
    return CustomLayout(std::make_shared<WrapLayout>(6), Children(std::move(chips)));
}

} // namespace recipesapp
