/*
 * Turns colour values into concrete RGBA and into text. The factories store a kind with a light
 * and a dark value, while opacity() gathers a separate factor that stays apart from those
 * components until resolve() picks a base by kind and appearance and multiplies its alpha.
 * Semantic colours keep just their enumerator and are looked up in systemColor at that point.
 * describe() prints the unresolved form, and Fill hands both operations on to its colour or
 * gradient stops.
 */
#include "ViewKit/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace viewkit {

namespace {

// Clamping comes before rounding, so out-of-range components saturate instead of overflowing two
// hex digits: 1.2 gives 255, and 0.85 gives 216.75, rounded to 217.
int to8(double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); }

// Bits above the low 24 are dropped. to8 undoes the division exactly, so 0x5B2BD8 becomes 91, 43
// and 216 over 255 and prints as #5B2BD8 again.
RGBA fromHex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

RGBA c255(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

std::string opacitySuffix(double f) {
    // The comparison is exact: a product that misses 1.0 by a rounding error still gets a suffix,
    // which %g then prints as @1.
    if (f == 1.0) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "@%g", f);
    return buf;
}

} // namespace

std::string RGBA::hex() const {
    char buf[16];
    // Opacity is judged after rounding, so an alpha of 0.999 (254.7, rounded to 255) still gives
    // the six-digit form.
    if (to8(a) == 255) std::snprintf(buf, sizeof buf, "#%02X%02X%02X", to8(r), to8(g), to8(b));
    else std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", to8(r), to8(g), to8(b), to8(a));
    return buf;
}

std::uint32_t RGBA::rgb24() const {
    return (static_cast<std::uint32_t>(to8(r)) << 16) | (static_cast<std::uint32_t>(to8(g)) << 8) |
           static_cast<std::uint32_t>(to8(b));
}

Color Color::sRGB(double r, double g, double b, double a) {
    Color c;
    c.kind_ = Kind::concrete;
    // resolve() reads light_ alone for this kind, but the defaulted comparison looks at both, so
    // both are set alike.
    c.light_ = c.dark_ = {r, g, b, a};
    return c;
}

Color Color::rgb255(int r, int g, int b, double a) { return sRGB(r / 255.0, g / 255.0, b / 255.0, a); }

Color Color::hex(std::uint32_t rgb) {
    Color c;
    c.kind_ = Kind::concrete;
    c.light_ = c.dark_ = fromHex(rgb);
    return c;
}

Color Color::dynamic(std::uint32_t light, std::uint32_t dark) { return dynamic(fromHex(light), fromHex(dark)); }

Color Color::dynamic(RGBA light, RGBA dark) {
    Color c;
    c.kind_ = Kind::dynamic;
    c.light_ = light;
    c.dark_ = dark;
    return c;
}

Color Color::opacity(double factor) const {
    Color c = *this;
    // Factors multiply, so 0.5 applied twice leaves 0.25; nothing is clamped here.
    c.opacity_ *= factor;
    return c;
}

RGBA Color::resolve(ColorScheme scheme) const {
    RGBA base;
    switch (kind_) {
    case Kind::semantic: base = systemColor(semantic_, scheme); break;
    case Kind::concrete: base = light_; break;
    case Kind::dynamic: base = scheme == ColorScheme::dark ? dark_ : light_; break;
    }
    // The base colour's own alpha counts too: light primary at 0.07 ends up at 0.85 × 0.07 =
    // 0.0595.
    base.a *= opacity_;
    return base;
}

std::string Color::describe() const {
    switch (kind_) {
    case Kind::semantic: return std::string(semanticName(semantic_)) + opacitySuffix(opacity_);
    case Kind::concrete: return light_.hex() + opacitySuffix(opacity_);
    case Kind::dynamic: return "dynamic(" + light_.hex() + "/" + dark_.hex() + ")" + opacitySuffix(opacity_);
    }
    return {};
}

RGBA systemColor(Color::Semantic s, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    using S = Color::Semantic;
    switch (s) {
    case S::primary: return dark ? RGBA{1, 1, 1, 0.85} : RGBA{0, 0, 0, 0.85};
    case S::secondary: return dark ? RGBA{1, 1, 1, 0.55} : RGBA{0, 0, 0, 0.5};
    case S::tertiary: return dark ? RGBA{1, 1, 1, 0.25} : RGBA{0, 0, 0, 0.26};
    case S::quaternary: return dark ? RGBA{1, 1, 1, 0.1} : RGBA{0, 0, 0, 0.1};
    case S::accent: return dark ? c255(10, 132, 255) : c255(0, 122, 255);
    case S::red: return dark ? c255(255, 69, 58) : c255(255, 59, 48);
    case S::orange: return dark ? c255(255, 159, 10) : c255(255, 149, 0);
    case S::yellow: return dark ? c255(255, 214, 10) : c255(255, 204, 0);
    case S::green: return dark ? c255(50, 215, 75) : c255(40, 205, 65);
    case S::mint: return dark ? c255(99, 230, 226) : c255(0, 199, 190);
    case S::teal: return dark ? c255(64, 200, 224) : c255(48, 176, 199);
    case S::cyan: return dark ? c255(100, 210, 255) : c255(50, 173, 230);
    case S::blue: return dark ? c255(10, 132, 255) : c255(0, 122, 255);
    case S::indigo: return dark ? c255(94, 92, 230) : c255(88, 86, 214);
    case S::purple: return dark ? c255(191, 90, 242) : c255(175, 82, 222);
    case S::pink: return dark ? c255(255, 55, 95) : c255(255, 45, 85);
    case S::brown: return dark ? c255(172, 142, 104) : c255(162, 132, 94);
    case S::gray: return dark ? c255(152, 152, 157) : c255(142, 142, 147);
    case S::white: return {1, 1, 1, 1};
    case S::black: return {0, 0, 0, 1};
    case S::clear: return {0, 0, 0, 0};
    case S::windowBackground: return dark ? c255(50, 50, 50) : c255(236, 236, 236);
    case S::controlBackground: return dark ? c255(30, 30, 30) : c255(255, 255, 255);
    case S::separator: return dark ? RGBA{1, 1, 1, 0.1} : RGBA{0, 0, 0, 0.1};
    }
    // Reached just for a value outside the enumerators; a default RGBA is opaque black, since its
    // alpha starts at 1.
    return {};
}

const char* semanticName(Color::Semantic s) {
    using S = Color::Semantic;
    switch (s) {
    case S::primary: return "primary";
    case S::secondary: return "secondary";
    case S::tertiary: return "tertiary";
    case S::quaternary: return "quaternary";
    case S::accent: return "accent";
    case S::red: return "red";
    case S::orange: return "orange";
    case S::yellow: return "yellow";
    case S::green: return "green";
    case S::mint: return "mint";
    case S::teal: return "teal";
    case S::cyan: return "cyan";
    case S::blue: return "blue";
    case S::indigo: return "indigo";
    case S::purple: return "purple";
    case S::pink: return "pink";
    case S::brown: return "brown";
    case S::gray: return "gray";
    case S::white: return "white";
    case S::black: return "black";
    case S::clear: return "clear";
    case S::windowBackground: return "windowBackground";
    case S::controlBackground: return "controlBackground";
    case S::separator: return "separator";
    }
    return "?";
}

Fill Fill::opacity(double factor) const {
    Fill f = *this;
    f.color_ = f.color_.opacity(factor);
    // Scaling the stops as well as the solid colour means gradient_ need not be checked; a solid
    // fill has no stops to loop over.
    for (auto& c : f.stops_.colors) c = c.opacity(factor);
    return f;
}

std::string Fill::describe() const {
    // Start and end points are left out of the text, so two gradients that differ just in
    // direction describe alike; one without stops gives "gradient()".
    if (!gradient_) return color_.describe();
    std::string s = "gradient(";
    for (std::size_t i = 0; i < stops_.colors.size(); ++i) {
        if (i) s += ", ";
        s += stops_.colors[i].describe();
    }
    return s + ")";
}

} // namespace viewkit
