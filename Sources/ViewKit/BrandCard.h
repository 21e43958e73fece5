#pragma once
// The shared card: its content in a leading-aligned column 8 points apart, padded 12 points,
// as wide as the space offered, on a continuous rounded rectangle (radius 10) filled with the
// primary colour at 0.07 and outlined inside its edge with a 1-point line of the primary
// colour at 0.11.

#include "ViewKit/View.h"
#include "ViewKit/Views.h"

namespace viewkit {

class BrandCard final : public View {
  public:
    BrandCard(std::initializer_list<Element> content) : content_(content) {}
    explicit BrandCard(Children content) : content_(std::move(content)) {}
    Element body() const override;

    static constexpr double spacing = 8;
    static constexpr double padding = 12;
    static constexpr double cornerRadius = 10;
    static constexpr double fillOpacity = 0.07;
    static constexpr double strokeOpacity = 0.11;
    static constexpr double lineWidth = 1;

  private:
    Children content_;
};

} // namespace viewkit
