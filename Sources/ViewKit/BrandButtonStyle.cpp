#include "ViewKit/BrandButtonStyle.h"

#include "ViewKit/Brand.h"
#include "ViewKit/Views.h"

namespace viewkit {

// The main action is a solid violet (the bright one in the dark, where the deep one sinks into
// the window); a second action beside it is the same violet as a light tint with violet text,
// so that the two never read as two equal purples.
Color BrandButtonStyle::foreground(Kind kind) {
    switch (kind) {
    case primary: return Color::white();
    case secondary: return Color::dynamic(0x5B2BD8, 0xCBBBFF);
    case plain: return Color::primary();
    }
    return Color::primary();
}

Color BrandButtonStyle::background(Kind kind) {
    switch (kind) {
    case primary:
        return Color::dynamic(Brand::violet.resolve(ColorScheme::light),
                              Brand::violetBright.resolve(ColorScheme::dark));
    case secondary:
        return Color::dynamic(Brand::violet.opacity(0.12).resolve(ColorScheme::light),
                              Brand::violetBright.opacity(0.22).resolve(ColorScheme::dark));
    case plain: return Color::primary().opacity(0.12);
    }
    return Brand::violet;
}

std::string BrandButtonStyle::describe() const {
    switch (kind_) {
    case primary: return "BrandButtonStyle(primary)";
    case secondary: return "BrandButtonStyle(secondary)";
    case plain: return "BrandButtonStyle(plain)";
    }
    return "BrandButtonStyle";
}

Element BrandButtonStyle::makeBody(const ButtonStyleConfiguration& c) const {
    const double opacity = !c.isEnabled ? disabledOpacity : c.isPressed ? pressedOpacity : 1.0;
    return c.labelElement()
        .font(font)
        .foregroundStyle(foreground(kind_))
        .padding(EdgeInsets{verticalPadding, horizontalPadding, verticalPadding, horizontalPadding})
        .background(Capsule(true).fill(background(kind_)))
        .opacity(opacity);
}

} // namespace viewkit
