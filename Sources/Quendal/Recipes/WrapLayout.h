#pragma once
// The wrapping row layout and the chip row built on it: gear chips of a recipe, gear tags of
// the venue pages, tags of review rows. Both are plain values used on the main queue.

#include <string>
#include <vector>

#include "ViewKit/Element.h"
#include "ViewKit/Layout.h"

namespace recipesapp {

// Children at their ideal sizes, left to right, wrapping onto a new line when the next one
// would pass the right edge; `spacing` separates children on a line and the lines
// themselves. The first child of a line always stays on it, so a child wider than the row
// stands alone at full width; children of a line are top-aligned.
class WrapLayout final : public viewkit::Layout {
  public:
    explicit WrapLayout(double spacing) : flow_(spacing) {}
    viewkit::Size sizeThatFits(viewkit::ProposedSize proposal, const viewkit::LayoutSubviews& subviews) const override;
    void placeSubviews(viewkit::Rect bounds, viewkit::ProposedSize proposal,
                       const viewkit::LayoutSubviews& subviews) const override;
    std::string describe() const override;
    double spacing() const { return flow_.spacing(); }

  private:
    // The view layer's wrapping rows follow the same rules; the recipe pages name theirs.
    viewkit::FlowLayout flow_;
};

struct FlowChip {
    std::string symbol; // shown only while the chip is on
    std::string text;
    bool on = false;
};

// One capsule chip per item, in order, wrapping with 6 points between chips and lines.
viewkit::Element FlowChips(std::vector<FlowChip> items);

} // namespace recipesapp
