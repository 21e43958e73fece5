#pragma once
// A grid of two columns: children in reading order, two to a row (label, value). The first
// column is as wide as its widest child and leading-aligned, the second as wide as its widest
// and trailing-aligned; a row is as tall as its taller child, and both sit on its top edge.

#include "ViewKit/Layout.h"

namespace viewkit {

class TwoColumnGrid final : public Layout {
  public:
    TwoColumnGrid(double columnSpacing, double rowSpacing) : columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {}
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const override;
    void placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews) const override;
    std::string describe() const override;
    double columnSpacing() const { return columnSpacing_; }
    double rowSpacing() const { return rowSpacing_; }

  private:
    struct Measure {
        double first = 0, second = 0;
        std::vector<double> rows;
    };
    Measure measure(const LayoutSubviews& subviews) const;
    double columnSpacing_;
    double rowSpacing_;
};

} // namespace viewkit
