#pragma once
// Fonts: the system font at a size, with weight, design and digit options. Text inherits the
// font of its container; font modifiers on a container change the font of everything inside.

#include <cstdint>
#include <string>

namespace viewkit {

enum class FontWeight : std::uint8_t { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign : std::uint8_t { standard, rounded, monospaced, serif };

const char* weightName(FontWeight w);
const char* designName(FontDesign d);

struct Font {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool monospacedDigit = false;
    bool italic = false;

    static Font system(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard) {
        return Font{size, weight, design, false, false};
    }
    // The platform's text styles at their standard sizes.
    static Font body() { return system(13); }
    static Font callout() { return system(12); }
    static Font caption() { return system(10); }
    static Font caption2() { return system(10); }
    static Font footnote() { return system(10); }
    static Font subheadline() { return system(11); }
    static Font headline() { return system(13, FontWeight::bold); }
    static Font title3() { return system(15); }
    static Font title() { return system(22); }

    Font withWeight(FontWeight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font bold() const { return withWeight(FontWeight::bold); }
    Font withDesign(FontDesign d) const {
        Font f = *this;
        f.design = d;
        return f;
    }
    Font monospaced() const { return withDesign(FontDesign::monospaced); }

    // "13 regular", "17 semibold rounded", "9 regular monospaced-digits".
    std::string describe() const;
    friend bool operator==(const Font&, const Font&) = default;
};

} // namespace viewkit
