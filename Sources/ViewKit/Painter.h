#pragma once
// Custom drawing. A Canvas view paints through this interface; the Qt backend implements it
// over its painter, the test host records the calls.

#include <cstdint>
#include <string>
#include <vector>

#include "ViewKit/BitmapImage.h"
#include "ViewKit/Color.h"
#include "ViewKit/Font.h"
#include "ViewKit/Geometry.h"

namespace viewkit {

// The radii of a rectangle's four corners, clockwise from the top left.
struct CornerRadii {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static CornerRadii all(double r) { return {r, r, r, r}; }
    CornerRadii scaled(double f) const { return {topLeft * f, topRight * f, bottomRight * f, bottomLeft * f}; }
    // Each radius less `d` (not below 0): the corners of a rectangle inset by `d`.
    CornerRadii inset(double d) const;
    friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };

// How a line is drawn: its width, an optional dash pattern (on, off, on, ... in points), ends
// and corners.
struct StrokeStyle {
    double lineWidth = 1;
    std::vector<double> dash;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

// A soft shadow under what is filled: its colour, blur radius and offset.
struct ShadowStyle {
    Color color = Color::black().opacity(0.33);
    double radius = 0;
    Point offset{};
};

class Path {
  public:
    struct Element {
        enum class Type { move, line, quad, cubic, close, rect, roundedRect, ellipse, cornerRect };
        Type type;
        Point p1{}, p2{}, p3{};
        Rect rect{};
        double radius = 0;
        CornerRadii corners{};   // cornerRect
        bool continuous = false; // cornerRect: continuous (squircle) corners
    };

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& quadTo(Point control, Point to);
    Path& cubicTo(Point c1, Point c2, Point to);
    Path& close();
    Path& addRect(Rect r);
    Path& addRoundedRect(Rect r, double radius);
    Path& addEllipse(Rect r);
    // A rectangle with its own radius at each corner (each kept within half the shorter side).
    Path& addRoundedRect(Rect r, CornerRadii corners, bool continuous = true);

    static Path rect(Rect r) { return Path().addRect(r); }
    static Path roundedRect(Rect r, double radius) { return Path().addRoundedRect(r, radius); }
    static Path ellipse(Rect r) { return Path().addEllipse(r); }
    static Path circle(Point centre, double radius) {
        return ellipse({{centre.x - radius, centre.y - radius}, {radius * 2, radius * 2}});
    }

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    std::string describe() const;

  private:
    std::vector<Element> elements_;
};

class Painter {
  public:
    virtual ~Painter() = default;
    virtual void fill(const Path& path, const Fill& fill) = 0;
    virtual void stroke(const Path& path, const Fill& fill, double lineWidth) = 0;
    // A line with a dash pattern, caps and joins; a painter that has none draws it solid.
    virtual void stroke(const Path& path, const Fill& fill, const StrokeStyle& style) {
        stroke(path, fill, style.lineWidth);
    }
    // Fills with a soft shadow under the shape; a painter that cannot blur fills without it.
    virtual void fill(const Path& path, const Fill& fill, const ShadowStyle& /*shadow*/) { this->fill(path, fill); }
    virtual void drawText(const std::string& text, Point at, const Font& font, const Fill& fill) = 0;
    // A system symbol fitted into `rect`.
    virtual void drawSymbol(const std::string& name, Rect rect, const Fill& fill) = 0;
    // A bitmap scaled into `rect` (a painter that cannot draw bitmaps fills the rectangle grey).
    virtual void drawImage(const BitmapImage& image, Rect rect);
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void setOpacity(double opacity) = 0;
    virtual ColorScheme colorScheme() const = 0;
};

// Keeps every call as one readable line: "fill ellipse(0,0 12x12) #7C4DFF".
class RecordingPainter final : public Painter {
  public:
    explicit RecordingPainter(ColorScheme scheme = ColorScheme::light) : scheme_(scheme) {}
    void fill(const Path& path, const Fill& fill) override;
    void stroke(const Path& path, const Fill& fill, double lineWidth) override;
    void stroke(const Path& path, const Fill& fill, const StrokeStyle& style) override;
    void fill(const Path& path, const Fill& fill, const ShadowStyle& shadow) override;
    void drawText(const std::string& text, Point at, const Font& font, const Fill& fill) override;
    void drawSymbol(const std::string& name, Rect rect, const Fill& fill) override;
    void drawImage(const BitmapImage& image, Rect rect) override;
    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void setOpacity(double opacity) override;
    ColorScheme colorScheme() const override { return scheme_; }
    const std::vector<std::string>& operations() const { return ops_; }

  private:
    std::string paint(const Fill& f) const;
    ColorScheme scheme_;
    std::vector<std::string> ops_;
};

} // namespace viewkit
