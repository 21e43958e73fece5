/*
 * Sizes and places children in pairs, using their ideal sizes and ignoring the size the parent
 * proposes. Both sizeThatFits and placeSubviews call measure afresh, so no result is carried from
 * one to the other and the two agree as long as the children answer alike.
 */
#include "ViewKit/GridLayout.h"

#include <algorithm>
#include <cstdio>

namespace viewkit {

TwoColumnGrid::Measure TwoColumnGrid::measure(const LayoutSubviews& subviews) const {
    Measure m;
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        const Size s = subviews[i].sizeThatFits(ProposedSize{});
        if (i % 2 == 0) {
            m.first = std::max(m.first, s.width);
            m.rows.push_back(s.height);
        } else {
            m.second = std::max(m.second, s.width);
            // An odd index always follows an even one, which has already pushed this row's height.
            m.rows.back() = std::max(m.rows.back(), s.height);
        }
    }
    return m;
}

Size TwoColumnGrid::sizeThatFits(ProposedSize, const LayoutSubviews& subviews) const {
    if (subviews.empty()) return {0, 0};
    const Measure m = measure(subviews);
    double height = 0;
    for (double h : m.rows) height += h;
    // The empty check above matters here: with no rows, the unsigned size minus one would wrap
    // around.
    height += rowSpacing_ * static_cast<double>(m.rows.size() - 1);
    // A lone child has no second column, so no column gap is added.
    const double width = m.first + (subviews.size() > 1 ? columnSpacing_ + m.second : 0);
    return {width, height};
}

void TwoColumnGrid::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
    if (subviews.empty()) return;
    const Measure m = measure(subviews);
    double y = bounds.origin.y;
    for (std::size_t row = 0; row < m.rows.size(); ++row) {
        const auto& label = subviews[row * 2];
        label.place(Point{bounds.origin.x, y}, ProposedSize{m.first, m.rows[row]});
        if (row * 2 + 1 < subviews.size()) {
            const auto& value = subviews[row * 2 + 1];
            const Size s = value.sizeThatFits(ProposedSize{});
            // The right edge comes from the measured columns, not from bounds. With x 10, columns
            // 60 and 40 and spacing 8 it is 118, so a value 25 wide starts at 93.
            const double right = bounds.origin.x + m.first + columnSpacing_ + m.second;
            value.place(Point{right - s.width, y}, ProposedSize{s.width, m.rows[row]});
        }
        y += m.rows[row] + rowSpacing_;
    }
}

std::string TwoColumnGrid::describe() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "TwoColumnGrid(%g, %g)", columnSpacing_, rowSpacing_);
    return buf;
}

} // namespace viewkit
