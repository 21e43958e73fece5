/*
 * Builds vector paths as lists of elements and turns drawing calls into lines of text. The Path
 * builders append to one list and return the path itself, so calls chain. RecordingPainter formats
 * its arguments at the moment of each call, with describe() for the shape and paint() for the
 * colour, and appends one string to ops_. The order of ops_ is therefore the order of the calls,
 * and later changes to a path don't alter lines already kept.
 */
#include "ViewKit/Painter.h"

#include <algorithm>
#include <cstdio>

namespace viewkit {

namespace {
// %g keeps six significant digits and drops trailing zeros, so 12.0 gives "12" and 0.1 + 0.2 gives
// "0.3". Rounding noise thus stays out of the recorded lines, but values that differ only beyond
// the sixth digit read the same.
std::string numText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
std::string pt(Point p) { return numText(p.x) + "," + numText(p.y); }
std::string rectText(Rect r) { return pt(r.origin) + " " + numText(r.size.width) + "x" + numText(r.size.height); }
} // namespace

Path& Path::moveTo(Point p) {
    elements_.push_back({Element::Type::move, p});
    return *this;
}
Path& Path::lineTo(Point p) {
    elements_.push_back({Element::Type::line, p});
    return *this;
}
// The end point goes into p2 here, after the control point in p1; describe() and other readers of
// elements() depend on these positions.
Path& Path::quadTo(Point control, Point to) {
    elements_.push_back({Element::Type::quad, control, to});
    return *this;
}
Path& Path::cubicTo(Point c1, Point c2, Point to) {
    elements_.push_back({Element::Type::cubic, c1, c2, to});
    return *this;
}
Path& Path::close() {
    elements_.push_back({Element::Type::close});
    return *this;
}
Path& Path::addRect(Rect r) {
    Element e{Element::Type::rect};
    e.rect = r;
    elements_.push_back(e);
    return *this;
}
// Stores the radius as given, unlike the overload taking CornerRadii, which limits it.
Path& Path::addRoundedRect(Rect r, double radius) {
    Element e{Element::Type::roundedRect};
    e.rect = r;
    e.radius = radius;
    elements_.push_back(e);
    return *this;
}
Path& Path::addEllipse(Rect r) {
    Element e{Element::Type::ellipse};
    e.rect = r;
    elements_.push_back(e);
    return *this;
}

// With d = 4 a radius of 9 becomes 5 and a radius of 3 becomes 0.
CornerRadii CornerRadii::inset(double d) const {
    auto less = [d](double r) { return r > d ? r - d : 0.0; };
    return {less(topLeft), less(topRight), less(bottomRight), less(bottomLeft)};
}

Path& Path::addRoundedRect(Rect r, CornerRadii corners, bool continuous) {
    Element e{Element::Type::cornerRect};
    e.rect = r;
    // Half the shorter side is the most two neighbouring corners can each take: a 40x20 rectangle
    // caps at 10, so a radius of 16 is stored as 10.
    const double cap = std::min(r.size.width, r.size.height) / 2;
    // The inner max keeps the upper bound from going below 0 for a negative size, since std::clamp
    // requires low <= high.
    auto fit = [cap](double v) { return std::clamp(v, 0.0, std::max(0.0, cap)); };
    e.corners = {fit(corners.topLeft), fit(corners.topRight), fit(corners.bottomRight), fit(corners.bottomLeft)};
    e.continuous = continuous;
    elements_.push_back(e);
    return *this;
}

// Elements are joined by single spaces, as in "M0,0 L10,0 Z"; an empty path gives an empty string.
std::string Path::describe() const {
    std::string s;
    for (const auto& e : elements_) {
        if (!s.empty()) s += ' ';
        switch (e.type) {
        case Element::Type::move: s += "M" + pt(e.p1); break;
        case Element::Type::line: s += "L" + pt(e.p1); break;
        case Element::Type::quad: s += "Q" + pt(e.p1) + " " + pt(e.p2); break;
        case Element::Type::cubic: s += "C" + pt(e.p1) + " " + pt(e.p2) + " " + pt(e.p3); break;
        case Element::Type::close: s += "Z"; break;
        case Element::Type::rect: s += "rect(" + rectText(e.rect) + ")"; break;
        case Element::Type::roundedRect: s += "roundedRect(" + rectText(e.rect) + " r" + numText(e.radius) + ")"; break;
        case Element::Type::ellipse: s += "ellipse(" + rectText(e.rect) + ")"; break;
        // Shares the word "roundedRect" with the single-radius element; the four radii, clockwise
        // from the top left, tell the two apart.
        case Element::Type::cornerRect:
            s += "roundedRect(" + rectText(e.rect) + " r" + numText(e.corners.topLeft) + "," +
                 numText(e.corners.topRight) + "," + numText(e.corners.bottomRight) + "," +
                 numText(e.corners.bottomLeft) + (e.continuous ? " continuous" : "") + ")";
            break;
        }
    }
    return s;
}

// Colours are resolved against the painter's scheme, so one fill can record differently in light
// and dark. A gradient lists its colours only, not its direction.
std::string RecordingPainter::paint(const Fill& f) const {
    if (f.isGradient()) {
        std::string s = "gradient(";
        for (std::size_t i = 0; i < f.gradient().colors.size(); ++i) {
            if (i) s += ",";
            s += f.gradient().colors[i].resolve(scheme_).hex();
        }
        return s + ")";
    }
    return f.color().resolve(scheme_).hex();
}

void RecordingPainter::fill(const Path& path, const Fill& f) {
    ops_.push_back("fill " + path.describe() + " " + paint(f));
}
void RecordingPainter::stroke(const Path& path, const Fill& f, double w) {
    ops_.push_back("stroke " + path.describe() + " " + paint(f) + " w" + numText(w));
}
void RecordingPainter::stroke(const Path& path, const Fill& f, const StrokeStyle& st) {
    std::string line = "stroke " + path.describe() + " " + paint(f) + " w" + numText(st.lineWidth);
    if (!st.dash.empty()) {
        line += " dash";
        for (std::size_t i = 0; i < st.dash.size(); ++i) line += (i ? "," : "") + numText(st.dash[i]);
    }
    // Indexed by the enum values, so both tables must keep the order of LineCap and LineJoin.
    static const char* caps[] = {"butt", "round", "square"};
    static const char* joins[] = {"miter", "round", "bevel"};
    // Written even for a default style: width 2 with dash 4, 2 ends in "w2 dash4,2 butt miter
    // limit10".
    line += std::string(" ") + caps[int(st.cap)] + " " + joins[int(st.join)] + " limit" + numText(st.miterLimit);
    ops_.push_back(line);
}
void RecordingPainter::fill(const Path& path, const Fill& f, const ShadowStyle& sh) {
    ops_.push_back("fill " + path.describe() + " " + paint(f) + " shadow " + sh.color.resolve(scheme_).hex() + " r" +
                   numText(sh.radius) + " " + pt(sh.offset));
}
void RecordingPainter::drawText(const std::string& text, Point at, const Font& font, const Fill& f) {
    ops_.push_back("text \"" + text + "\" at " + pt(at) + " " + font.describe() + " " + paint(f));
}
void RecordingPainter::drawSymbol(const std::string& name, Rect r, const Fill& f) {
    ops_.push_back("symbol " + name + " " + rectText(r) + " " + paint(f));
}
void RecordingPainter::drawImage(const BitmapImage& image, Rect r) {
    ops_.push_back("image " + std::to_string(image.pixelWidth()) + "x" + std::to_string(image.pixelHeight()) + " " +
                   rectText(r));
}
// The fallback for painters without bitmaps goes through the virtual two-argument fill, so it
// lands in whatever the subclass draws with.
void Painter::drawImage(const BitmapImage&, Rect rect) { fill(Path::rect(rect), Color::gray().opacity(0.3)); }
void RecordingPainter::save() { ops_.push_back("save"); }
void RecordingPainter::restore() { ops_.push_back("restore"); }
// Only noted: coordinates recorded afterwards stay as the caller passed them, not shifted by dx
// and dy.
void RecordingPainter::translate(double dx, double dy) {
    ops_.push_back("translate " + numText(dx) + "," + numText(dy));
}
void RecordingPainter::setOpacity(double o) { ops_.push_back("opacity " + numText(o)); }

} // namespace viewkit
