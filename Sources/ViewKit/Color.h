#pragma once
// Colours and fills. A colour is concrete (sRGB), appearance-dependent (a light and a dark
// value) or one of the system's semantic colours; any of them can carry an extra opacity.
// Colours are resolved against an appearance (light or dark) when drawn.

#include <cstdint>
#include <string>
#include <vector>

namespace viewkit {

enum class ColorScheme : std::uint8_t { light, dark };

// sRGB components in 0...1.
struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
    // "#RRGGBB", or "#RRGGBBAA" when not opaque. Components are rounded to 8 bits.
    std::string hex() const;
    // 0xRRGGBB of the rounded components.
    std::uint32_t rgb24() const;
};

class Color {
  public:
    enum class Semantic : std::uint8_t {
        primary,
        secondary,
        tertiary,
        quaternary,
        accent,
        red,
        orange,
        yellow,
        green,
        mint,
        teal,
        cyan,
        blue,
        indigo,
        purple,
        pink,
        brown,
        gray,
        white,
        black,
        clear,
        windowBackground,
        controlBackground,
        separator,
    };

    Color() : Color(Semantic::primary) {}
    Color(Semantic s) : kind_(Kind::semantic), semantic_(s) {} // NOLINT: implicit on purpose

    // Components 0...1, sRGB.
    static Color sRGB(double r, double g, double b, double a = 1.0);
    // Components 0...255.
    static Color rgb255(int r, int g, int b, double a = 1.0);
    // 0xRRGGBB, opaque.
    static Color hex(std::uint32_t rgb);
    // Opaque colour from two 0xRRGGBB values: `dark` in a dark appearance, `light` otherwise.
    static Color dynamic(std::uint32_t light, std::uint32_t dark);
    // Two arbitrary colours by appearance.
    static Color dynamic(RGBA light, RGBA dark);

    static Color primary() { return Semantic::primary; }
    static Color secondary() { return Semantic::secondary; }
    static Color tertiary() { return Semantic::tertiary; }
    static Color quaternary() { return Semantic::quaternary; }
    static Color accent() { return Semantic::accent; }
    static Color red() { return Semantic::red; }
    static Color orange() { return Semantic::orange; }
    static Color yellow() { return Semantic::yellow; }
    static Color green() { return Semantic::green; }
    static Color blue() { return Semantic::blue; }
    static Color purple() { return Semantic::purple; }
    static Color pink() { return Semantic::pink; }
    static Color gray() { return Semantic::gray; }
    static Color white() { return Semantic::white; }
    static Color black() { return Semantic::black; }
    static Color clear() { return Semantic::clear; }

    // The same colour with its opacity multiplied by `factor`.
    Color opacity(double factor) const;

    RGBA resolve(ColorScheme scheme) const;
    Semantic semantic() const { return semantic_; }
    // Readable form for dumps and messages: "secondary", "#7C4DFF", "dynamic(#5B2BD8/#A98BFF)",
    // with "@0.12" for an extra opacity.
    std::string describe() const;

    friend bool operator==(const Color&, const Color&) = default;

  private:
    enum class Kind : std::uint8_t { semantic, concrete, dynamic };
    Kind kind_ = Kind::semantic;
    Semantic semantic_ = Semantic::primary;
    RGBA light_{}, dark_{};
    double opacity_ = 1.0;
};

// The system palette the semantic colours resolve to (one table, shared with the Qt backend).
RGBA systemColor(Color::Semantic s, ColorScheme scheme);
const char* semanticName(Color::Semantic s);

struct UnitPoint {
    double x = 0.5, y = 0.5;
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

struct LinearGradient {
    std::vector<Color> colors;
    UnitPoint start = UnitPoint::top();
    UnitPoint end = UnitPoint::bottom();
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

// What shapes and text are painted with: a colour or a linear gradient.
class Fill {
  public:
    Fill() = default;
    Fill(Color c) : color_(c) {}                                      // NOLINT: implicit on purpose
    Fill(Color::Semantic s) : color_(s) {}                            // NOLINT
    Fill(LinearGradient g) : gradient_(true), stops_(std::move(g)) {} // NOLINT

    bool isGradient() const { return gradient_; }
    const Color& color() const { return color_; }
    const LinearGradient& gradient() const { return stops_; }
    Fill opacity(double factor) const;
    // The colour a fill shows as a whole: the colour itself, or the first stop of a gradient.
    Color representative() const { return gradient_ && !stops_.colors.empty() ? stops_.colors.front() : color_; }
    std::string describe() const;
    friend bool operator==(const Fill&, const Fill&) = default;

  private:
    bool gradient_ = false;
    Color color_{};
    LinearGradient stops_{};
};

} // namespace viewkit
