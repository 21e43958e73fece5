#pragma once
// The shared button look: the label in the rounded system font at 14 points, semibold,
// padded 13 points left and right and 6 above and below, on a capsule. `primary` is white on
// Brand.violet (Brand.violetBright in the dark appearance), `secondary` violet text (#5B2BD8,
// in the dark #CBBBFF) on Brand.violet at 0.12 (Brand.violetBright at 0.22 in the dark), so
// the main action stands out from a second one in both appearances; `plain` the primary
// colour on the primary colour at 0.12. Drawn at 0.75 opacity while pressed and 0.4 while the
// environment says the button is disabled.
//
//     Button("Apply", [...] { ... }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))

#include <cstdint>
#include <string>

#include "ViewKit/Element.h"

namespace viewkit {

class BrandButtonStyle final : public ButtonStyle {
  public:
    enum Kind : std::uint8_t { primary, secondary, plain };

    explicit BrandButtonStyle(Kind kind = primary) : kind_(kind) {}
    Element makeBody(const ButtonStyleConfiguration& configuration) const override;
    std::string describe() const override;
    Kind kind() const { return kind_; }

    static Color foreground(Kind kind);
    static Color background(Kind kind);

    static inline const Font font = Font::system(14, FontWeight::semibold, FontDesign::rounded);
    static constexpr double horizontalPadding = 13;
    static constexpr double verticalPadding = 6;
    static constexpr double pressedOpacity = 0.75;
    static constexpr double disabledOpacity = 0.4;

  private:
    Kind kind_;
};

} // namespace viewkit
