#include "ViewKitQt/QtPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/Symbols.h"

namespace viewkitqt {

namespace {
QPointF qp(viewkit::Point p) { return {p.x, p.y}; }
QRectF qr(viewkit::Rect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
}  // namespace

QPainterPath toQPath(const viewkit::Path& path) {
    using T = viewkit::Path::Element::Type;
    QPainterPath q;
    for (const auto& e : path.elements()) {
        switch (e.type) {
        case T::move: q.moveTo(qp(e.p1)); break;
        case T::line: q.lineTo(qp(e.p1)); break;
        case T::quad: q.quadTo(qp(e.p1), qp(e.p2)); break;
        case T::cubic: q.cubicTo(qp(e.p1), qp(e.p2), qp(e.p3)); break;
        case T::close: q.closeSubpath(); break;
        case T::rect: q.addRect(qr(e.rect)); break;
        case T::roundedRect: q.addRoundedRect(qr(e.rect), e.radius, e.radius); break;
        case T::ellipse: q.addEllipse(qr(e.rect)); break;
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
    QPen pen(toBrush(fill, scheme_, q.boundingRect()), lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p_.strokePath(q, pen);
}

void QtPainter::drawText(const std::string& text, viewkit::Point at, const viewkit::Font& font, const viewkit::Fill& fill) {
    const QFont f = toQFont(font);
    const QFontMetricsF m(f);
    p_.setFont(f);
    p_.setPen(QPen(toBrush(fill, scheme_, QRectF(at.x, at.y, m.horizontalAdvance(QString::fromStdString(text)), m.height())), 1));
    p_.drawText(QPointF(at.x, at.y + m.ascent()), QString::fromStdString(text));
}

void QtPainter::drawSymbol(const std::string& name, viewkit::Rect rect, const viewkit::Fill& fill) {
    viewkitqt::drawSymbol(p_, name, qr(rect), toQColor(fill.representative(), scheme_));
}

QImage toQImage(const viewkit::BitmapImage& image) {
    // Over the image's own pixels (no copy): valid while `image` lives.
    const auto& px = image.pixels();
    return QImage(px.rgba.data(), int(px.width), int(px.height), int(px.width) * 4, QImage::Format_RGBA8888);
}

void drawBitmap(QPainter& p, const viewkit::BitmapImage& image, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(rect, toQImage(image));
    p.restore();
}

void QtPainter::drawImage(const viewkit::BitmapImage& image, viewkit::Rect rect) { drawBitmap(p_, image, qr(rect)); }

void QtPainter::save() { p_.save(); }
void QtPainter::restore() { p_.restore(); }
void QtPainter::translate(double dx, double dy) { p_.translate(dx, dy); }
void QtPainter::setOpacity(double opacity) { p_.setOpacity(opacity); }

}  // namespace viewkitqt
