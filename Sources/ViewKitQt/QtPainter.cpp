/*
 * Draws the view layer's paths, text, symbols and bitmaps through the QPainter in p_. Fills and
 * strokes convert the path with toQPath() on every call, then build the brush for the colour
 * scheme and the path's bounding rectangle. Painter state carries over between calls: the font and
 * pen set for text stay set, and a translation or opacity lasts until a restore() brings back what
 * save() stored.
 */
#include "ViewKitQt/QtPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/Symbols.h"

namespace viewkitqt {

namespace {
QPointF qp(viewkit::Point p) { return {p.x, p.y}; }
QRectF painterRect(viewkit::Rect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
} // namespace

namespace {
// A rectangle with its own radius at each corner. Continuous corners start their bend a little
// before a circular arc would (1.2 radii out) and bend more gently, closer to the platform's
// squircle; each is kept within half of the shorter side.
void addCornerRect(QPainterPath& q, const QRectF& r, const viewkit::CornerRadii& c, bool continuous) {
    // With each bend at most half the shorter side, two corners on one edge can't overlap. In a
    // 100x40 rectangle the cap is 20: a continuous radius of 10 bends over 12, while a radius of
    // 30 would reach 36 and is cut to 20.
    const double cap = std::min(r.width(), r.height()) / 2;
    const double reach = continuous ? 1.2 : 1.0;
    const double pull = continuous ? 0.62 : 0.5523; // control distance, as a fraction of the bend
    auto bend = [&](double radius) { return std::min(radius * reach, cap); };
    const double tl = bend(c.topLeft), tr = bend(c.topRight), br = bend(c.bottomRight), bl = bend(c.bottomLeft);
    const double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
    q.moveTo(x0 + tl, y0);
    q.lineTo(x1 - tr, y0);
    // Control points lie on the edges, so the curve leaves and joins them without a kink. For a
    // bend of 12 and a pull of 0.62 they sit 4.56 from the corner. A zero bend skips the curve and
    // leaves a sharp corner.
    if (tr > 0) q.cubicTo(x1 - tr * (1 - pull), y0, x1, y0 + tr * (1 - pull), x1, y0 + tr);
    q.lineTo(x1, y1 - br);
    if (br > 0) q.cubicTo(x1, y1 - br * (1 - pull), x1 - br * (1 - pull), y1, x1 - br, y1);
    q.lineTo(x0 + bl, y1);
    if (bl > 0) q.cubicTo(x0 + bl * (1 - pull), y1, x0, y1 - bl * (1 - pull), x0, y1 - bl);
    q.lineTo(x0, y0 + tl);
    if (tl > 0) q.cubicTo(x0, y0 + tl * (1 - pull), x0 + tl * (1 - pull), y0, x0 + tl, y0);
    q.closeSubpath();
}

Qt::PenCapStyle qtCap(viewkit::LineCap c) {
    switch (c) {
    case viewkit::LineCap::butt: return Qt::FlatCap;
    case viewkit::LineCap::round: return Qt::RoundCap;
    case viewkit::LineCap::square: return Qt::SquareCap;
    }
    // Reached only by a value outside the enumerators.
    return Qt::FlatCap;
}
Qt::PenJoinStyle qtJoin(viewkit::LineJoin j) {
    switch (j) {
    case viewkit::LineJoin::miter: return Qt::MiterJoin;
    case viewkit::LineJoin::round: return Qt::RoundJoin;
    case viewkit::LineJoin::bevel: return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}
} // namespace

QPainterPath toQPath(const viewkit::Path& path) {
    using T = viewkit::Path::Element::Type;
    // QPainterPath fills by the odd-even rule unless told otherwise, so a shape nested inside
    // another in the same path cuts a hole.
    QPainterPath q;
    for (const auto& e : path.elements()) {
        switch (e.type) {
        case T::move: q.moveTo(qp(e.p1)); break;
        case T::line: q.lineTo(qp(e.p1)); break;
        case T::quad: q.quadTo(qp(e.p1), qp(e.p2)); break;
        case T::cubic: q.cubicTo(qp(e.p1), qp(e.p2), qp(e.p3)); break;
        case T::close: q.closeSubpath(); break;
        case T::rect: q.addRect(painterRect(e.rect)); break;
        case T::roundedRect: q.addRoundedRect(painterRect(e.rect), e.radius, e.radius); break;
        case T::ellipse: q.addEllipse(painterRect(e.rect)); break;
        case T::cornerRect: addCornerRect(q, painterRect(e.rect), e.corners, e.continuous); break;
        }
    }
    return q;
}

void QtPainter::fill(const viewkit::Path& path, const viewkit::Fill& fill) {
    const QPainterPath q = toQPath(path);
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.fillPath(q, toBrush(fill, scheme_, q.boundingRect()));
}

void QtPainter::stroke(const viewkit::Path& path, const viewkit::Fill& fill, double lineWidth) {
    const QPainterPath q = toQPath(path);
    p_.setRenderHint(QPainter::Antialiasing, true);
    // The brush spans the outline's own bounds, which leave out the half line width that the
    // stroke adds outside them.
    QPen pen(toBrush(fill, scheme_, q.boundingRect()), lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p_.strokePath(q, pen);
}

void QtPainter::stroke(const viewkit::Path& path, const viewkit::Fill& fill, const viewkit::StrokeStyle& style) {
    const QPainterPath q = toQPath(path);
    p_.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(toBrush(fill, scheme_, q.boundingRect()), style.lineWidth);
    pen.setCapStyle(qtCap(style.cap));
    pen.setJoinStyle(qtJoin(style.join));
    pen.setMiterLimit(style.miterLimit);
    if (!style.dash.empty() && style.lineWidth > 0) {
        // Qt counts dashes in line widths; the pattern is given in points.
        QList<qreal> dashes;
        // A dash of 6 on, 4 off at line width 2 becomes 3, 2. The width check above keeps this
        // from dividing by zero, and negative lengths count as 0.
        for (double d : style.dash) dashes.push_back(std::max(0.0, d) / style.lineWidth);
        if (dashes.size() % 2) dashes.append(dashes); // an odd pattern repeats to pair on and off
        pen.setDashPattern(dashes);
    }
    p_.strokePath(q, pen);
}

void QtPainter::fill(const viewkit::Path& path, const viewkit::Fill& fill, const viewkit::ShadowStyle& shadow) {
    const QPainterPath q = toQPath(path);
    p_.setRenderHint(QPainter::Antialiasing, true);
    if (shadow.radius > 0 || shadow.offset.x != 0 || shadow.offset.y != 0) {
        // A soft edge from rings of the shape, each wider and fainter, moved by the offset.
        const QColor base = toQColor(shadow.color, scheme_);
        const int rings = std::max(1, int(std::ceil(shadow.radius)));
        p_.save();
        p_.translate(shadow.offset.x, shadow.offset.y);
        // Strokes are centred on the outline, so a pen of width 2r reaches r outwards. Radius 4
        // gives four rings reaching 4, 3, 2 and 1, each at a tenth of the shadow's alpha. They
        // stack up near the shape and thin out to a single ring at the rim, which makes the
        // falloff.
        for (int i = rings; i >= 1; --i) {
            QColor c = base;
            c.setAlphaF(base.alphaF() * 2.0 / (rings + 1));
            QPen pen(c, 2.0 * i * shadow.radius / rings);
            pen.setJoinStyle(Qt::RoundJoin);
            QColor ring = c;
            ring.setAlphaF(c.alphaF() / rings);
            pen.setColor(ring);
            p_.strokePath(q, pen);
        }
        QColor core = base;
        p_.fillPath(q, core);
        p_.restore();
    }
    // Drawn last and after restore(), so the shape covers its shadow and isn't moved by the
    // offset.
    p_.fillPath(q, toBrush(fill, scheme_, q.boundingRect()));
}

void QtPainter::drawText(const std::string& text, viewkit::Point at, const viewkit::Font& font,
                         const viewkit::Fill& fill) {
    const QFont f = toQFont(font);
    const QFontMetricsF m(f);
    p_.setFont(f);
    // Text is drawn with the pen, so the fill becomes the pen's brush, built over the box of the
    // text so that it relates to the text's own extent.
    p_.setPen(QPen(
        toBrush(fill, scheme_, QRectF(at.x, at.y, m.horizontalAdvance(QString::fromStdString(text)), m.height())), 1));
    // Qt places text by its baseline, while `at` is the top left corner; adding the ascent
    // converts between them.
    p_.drawText(QPointF(at.x, at.y + m.ascent()), QString::fromStdString(text));
}

void QtPainter::drawSymbol(const std::string& name, viewkit::Rect rect, const viewkit::Fill& fill) {
    // Symbols take one colour, so the fill is reduced to its representative. The namespace is
    // spelled out because this method's name hides the free function.
    viewkitqt::drawSymbol(p_, name, painterRect(rect), toQColor(fill.representative(), scheme_));
}

QImage toQImage(const viewkit::BitmapImage& image) {
    // Over the image's own pixels (no copy): valid while `image` lives.
    const auto& px = image.pixels();
    // Rows are packed at four bytes a pixel, so a width of 3 gives a stride of 12. The format
    // means straight, not premultiplied, alpha.
    return QImage(px.rgba.data(), int(px.width), int(px.height), int(px.width) * 4, QImage::Format_RGBA8888);
}

void drawBitmap(QPainter& p, const viewkit::BitmapImage& image, const QRectF& rect) {
    // Keeps the smoothing hint from leaking into the caller's later drawing.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(rect, toQImage(image));
    p.restore();
}

void QtPainter::drawImage(const viewkit::BitmapImage& image, viewkit::Rect rect) {
    drawBitmap(p_, image, painterRect(rect));
}

void QtPainter::save() { p_.save(); }
void QtPainter::restore() { p_.restore(); }
void QtPainter::translate(double dx, double dy) { p_.translate(dx, dy); }
// Replaces the current opacity instead of multiplying into it.
void QtPainter::setOpacity(double opacity) { p_.setOpacity(opacity); }

} // namespace viewkitqt
