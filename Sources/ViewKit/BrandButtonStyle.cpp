#include "ViewKit/BrandButtonStyle.h"

#include "ViewKit/Brand.h"
#include "ViewKit/Views.h"

namespace viewkit {

Color BrandButtonStyle::foreground(Kind kind) {
    switch (kind) {
    case primary:
    case secondary: return Color::white();
    case plain: return Color::primary();
    }
    return Color::primary();
}

Color BrandButtonStyle::background(Kind kind) {
    switch (kind) {
    case primary: return Brand::violet;
    case secondary: return Brand::violetBright;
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

}  // namespace viewkit
