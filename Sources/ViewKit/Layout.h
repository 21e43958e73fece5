#pragma once
// Custom layouts: a container that measures its children and places them itself. A backend
// (the Qt one, or the test host's layout pass) hands the layout one proxy per child.

#include <cstddef>
#include <string>
#include <vector>

#include "ViewKit/Geometry.h"

namespace viewkit {

class LayoutSubview {
  public:
    virtual ~LayoutSubview() = default;
    // The size the child takes for `proposal`; an unspecified proposal asks for its ideal size.
    virtual Size sizeThatFits(ProposedSize proposal) const = 0;
    // Places the child with its top-left corner at `origin`, offering it `proposal`.
    virtual void place(Point origin, ProposedSize proposal) const = 0;
};

class LayoutSubviews {
  public:
    explicit LayoutSubviews(std::vector<const LayoutSubview*> items) : items_(std::move(items)) {}
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const LayoutSubview& operator[](std::size_t i) const { return *items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<const LayoutSubview*> items_;
};

class Layout {
  public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const = 0;
    virtual void placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews) const = 0;
    virtual std::string describe() const = 0;
};

// Rows that wrap: each child at its ideal size, left to right, starting a new row when the
// next child would pass the right edge (the first child of a row is always placed on it, so
// a child wider than the row stands alone at full width). `spacing` is both the gap between
// children on a row and the gap between rows; children of a row are top-aligned.
class FlowLayout final : public Layout {
  public:
    explicit FlowLayout(double spacing) : spacing_(spacing) {}
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const override;
    void placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews) const override;
    std::string describe() const override;
    double spacing() const { return spacing_; }

  private:
    double spacing_;
};

} // namespace viewkit
