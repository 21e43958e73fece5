/*
 * Draws named line symbols with QPainter from a fixed table that maps each name to a small drawing
 * function. drawSymbol fits a 24 x 24 grid into the target rectangle, builds an Ink with the pen
 * and brush in the wanted colour, looks the name up and runs the drawing, or falls back to a
 * neutral glyph. The drawings work in grid units with y growing downwards, so they know nothing of
 * pixel sizes. The painter's state is saved before and restored after, so callers keep their own
 * pen, brush and transform. The table is built on first use and is only read afterwards.
 */
#include "ViewKitQt/Symbols.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace viewkitqt {

namespace {

// Draws on a 24 x 24 grid; the caller has scaled the painter. `pen` strokes lines, `solid`
// fills areas, both in the symbol's colour.
struct Ink {
    // Held by reference, so an Ink must not outlive the painter it was made for.
    QPainter& p;
    QPen pen;
    QBrush solid;

    // Sets only the pen, since a line has no interior for a brush to fill.
    void line(double x1, double y1, double x2, double y2) {
        p.setPen(pen);
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    // Builds one path, so inner corners get the pen's round join instead of the caps of separate
    // lines. The shape stays open unless the caller repeats the first point at the end, as "doc"
    // does with {5, 2.5}.
    void polyline(std::initializer_list<QPointF> pts) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        bool first = true;
        for (const auto& pt : pts) {
            if (first) path.moveTo(pt);
            else path.lineTo(pt);
            first = false;
        }
        p.drawPath(path);
    }
    // The stroke is centred on the given edge, so the shape reaches half a pen width further out:
    // at the default 1.7 an edge at 2.5 is inked from 1.65 to 3.35.
    void rect(double x, double y, double w, double h, double r = 0) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(x, y, w, h), r, r);
    }
    // Dropping the pen keeps the area at its exact size; a stroke would widen it by half a pen
    // width on each side.
    void fillRect(double x, double y, double w, double h, double r = 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(solid);
        p.drawRoundedRect(QRectF(x, y, w, h), r, r);
    }
    void circle(double cx, double cy, double r) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
    // As with fillRect, no pen is set, so r is the full visible radius, while circle adds half a
    // pen width to its own.
    void dot(double cx, double cy, double r) {
        p.setPen(Qt::NoPen);
        p.setBrush(solid);
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
    // Either strokes or fills, not both. Open paths such as arcs must pass false, since filling
    // would join their ends with a straight edge.
    void path(const QPainterPath& path, bool filled) {
        p.setPen(filled ? Qt::NoPen : pen);
        p.setBrush(filled ? solid : Qt::NoBrush);
        p.drawPath(path);
    }
};

using Drawing = std::function<void(Ink&)>;

// The base shape points right, and positive angles turn clockwise because y grows downwards. At 90
// the tip (3.5, 0) becomes (0, 3.5), which lands at (12, 15.5), so the chevron points down. The
// save and restore keep the turn from reaching later strokes.
void chevron(Ink& k, double angle) {
    k.p.save();
    k.p.translate(12, 12);
    k.p.rotate(angle);
    k.polyline({{-3.5, -7}, {3.5, 0}, {-3.5, 7}});
    k.p.restore();
}

// Box and shaft are the same for both directions; only the arrowhead moves, to the shaft's lower
// end at y = 15 for down or its upper end at y = 2.5 for up.
void arrowUpFromTray(Ink& k, bool down) {
    k.polyline({{7, 10}, {4.5, 10}, {4.5, 21}, {19.5, 21}, {19.5, 10}, {17, 10}});
    k.line(12, 2.5, 12, 15);
    if (down) k.polyline({{8, 11}, {12, 15}, {16, 11}});
    else k.polyline({{8, 6.5}, {12, 2.5}, {16, 6.5}});
}

const std::map<std::string, Drawing, std::less<>>& table() {
    // A function-local static is built once, on the first call, and that initialisation is
    // thread-safe. std::less<> lets find and count take a string_view without building a
    // std::string for each lookup.
    static const std::map<std::string, Drawing, std::less<>> t = {
        {"display",
         [](Ink& k) {
             k.rect(2.5, 3.5, 19, 13, 2);
             k.line(12, 16.5, 12, 20);
             k.line(7.5, 20.5, 16.5, 20.5);
         }},
        {"rectangle.split.2x2",
         [](Ink& k) {
             k.rect(2.5, 3.5, 19, 17, 2.5);
             k.line(12, 3.5, 12, 20.5);
             k.line(2.5, 12, 21.5, 12);
         }},
        {"doc.on.clipboard",
         [](Ink& k) {
             k.rect(4, 4.5, 12.5, 16.5, 2);
             k.fillRect(7, 2.5, 6.5, 3.5, 1.2);
             k.rect(9.5, 9, 10.5, 12.5, 1.8);
             k.line(12, 13, 17.5, 13);
             k.line(12, 16.5, 17.5, 16.5);
         }},
        {"keyboard",
         [](Ink& k) {
             k.rect(1.5, 5.5, 21, 13, 2.5);
             // Two rows of five keys. The last column starts at 4 + 4 * 3.4 = 17.6 and ends at
             // 19.8, inside the frame's right edge at 22.5; the second row ends at 8 + 3.2 + 1.9 =
             // 13.1, above the wide key at 14.6.
             for (int row = 0; row < 2; ++row)
                 for (int col = 0; col < 5; ++col) k.fillRect(4 + col * 3.4, 8 + row * 3.2, 2.2, 1.9, 0.5);
             k.fillRect(7, 14.6, 10, 1.9, 0.6);
         }},
        {"slider.vertical.3",
         [](Ink& k) {
             const double xs[3] = {6, 12, 18};
             // Knob centres along y, one for each track. The first knob covers 14 - 1.5 = 12.5 to
             // 15.5, and x from 3 to 9 around its track at 6.
             const double knobs[3] = {14, 8, 12};
             for (int i = 0; i < 3; ++i) {
                 k.line(xs[i], 3, xs[i], 21);
                 k.fillRect(xs[i] - 3, knobs[i] - 1.5, 6, 3, 1.2);
             }
         }},
        {"mic",
         [](Ink& k) {
             k.rect(8.5, 2.5, 7, 12, 3.5);
             QPainterPath arc;
             arc.moveTo(5, 11);
             // The curve doesn't reach its control points: its lowest point is (11 + 3 * 20 + 3 *
             // 20 + 11) / 8 = 17.75, which is why the stem below starts at 18.
             arc.cubicTo(5, 20, 19, 20, 19, 11);
             k.path(arc, false);
             k.line(12, 18, 12, 21.5);
             k.line(8.5, 21.5, 15.5, 21.5);
         }},
        {"switch.2",
         [](Ink& k) {
             // A corner radius of 3.5, half the height of 7, gives the track fully round ends. The
             // upper switch has a filled knob at the right, the lower one a hollow knob at the
             // left.
             k.rect(2.5, 3.5, 19, 7, 3.5);
             k.dot(18, 7, 2.2);
             k.rect(2.5, 13.5, 19, 7, 3.5);
             k.circle(6, 17, 2);
         }},
        {"gearshape",
         [](Ink& k) {
             QPainterPath gear;
             const int teeth = 8;
             // Sixteen points, 22.5 degrees apart, alternate between radius 9.5 at even steps and
             // 7.5 at odd ones. The count must stay even, or two outer points would meet where the
             // outline closes.
             for (int i = 0; i < teeth * 2; ++i) {
                 const double a = M_PI * i / teeth;
                 const double r = i % 2 == 0 ? 9.5 : 7.5;
                 const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
                 if (i == 0) gear.moveTo(pt);
                 else gear.lineTo(pt);
             }
             // Closing the path gives the last corner a proper join like the others.
             gear.closeSubpath();
             k.path(gear, false);
             k.circle(12, 12, 3);
         }},
        {"info.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             k.dot(12, 7.5, 1.3);
             k.line(12, 11, 12, 17);
         }},
        {"exclamationmark.triangle",
         [](Ink& k) {
             QPainterPath tri;
             tri.moveTo(12, 2.5);
             tri.lineTo(22, 20.5);
             tri.lineTo(2, 20.5);
             tri.closeSubpath();
             k.path(tri, false);
             k.line(12, 9, 12, 14.5);
             k.dot(12, 17.5, 1.2);
         }},
        {"checkmark",
         [](Ink& k) {
             k.polyline({{4, 12.5}, {9.5, 18}, {20, 6}});
         }},
        {"checkmark.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             k.polyline({{7.5, 12.5}, {10.5, 15.5}, {16.5, 8.5}});
         }},
        {"xmark",
         [](Ink& k) {
             k.line(5.5, 5.5, 18.5, 18.5);
             k.line(18.5, 5.5, 5.5, 18.5);
         }},
        {"xmark.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             k.line(8.5, 8.5, 15.5, 15.5);
             k.line(15.5, 8.5, 8.5, 15.5);
         }},
        {"xmark.circle.fill",
         [](Ink& k) {
             // A filled disc with the cross cut out of it.
             QPainterPath disc;
             disc.addEllipse(QPointF(12, 12), 10, 10);
             // Two separate open strokes; the second moveTo keeps them from being joined by a
             // line.
             QPainterPath cross;
             cross.moveTo(8.5, 8.5);
             cross.lineTo(15.5, 15.5);
             cross.moveTo(15.5, 8.5);
             cross.lineTo(8.5, 15.5);
             QPainterPathStroker stroker;
             // Matches the cut to the symbol's pen, so the cross grows with the weight like the
             // stroked symbols do.
             stroker.setWidth(k.pen.widthF());
             stroker.setCapStyle(Qt::RoundCap);
             // createStroke turns the lines into an area that can be subtracted from the disc. The
             // cross is then a real hole that shows whatever lies behind, unlike the white marks
             // painted on the other filled discs.
             k.path(disc.subtracted(stroker.createStroke(cross)), true);
         }},
        {"books.vertical",
         [](Ink& k) {
             k.rect(3, 4, 4.5, 16.5, 1);
             k.rect(8.5, 4, 4.5, 16.5, 1);
             k.line(3, 8, 7.5, 8);
             k.line(8.5, 8, 13, 8);
             k.p.save();
             k.p.translate(16.5, 4.5);
             // Turns the third book counter-clockwise about its top left corner. Its bottom left
             // corner, (0, 16.5) before the turn, lands near (19.9, 20.6), about level with the
             // upright books' base at 20.5.
             k.p.rotate(-12);
             k.rect(0, 0, 4.5, 16.5, 1);
             k.line(0, 4, 4.5, 4);
             k.p.restore();
         }},
        {"doc.badge.ellipsis",
         [](Ink& k) {
             // The page outline is left open at the lower right: it stops at (11, 21.5) here and
             // at (18.5, 12) in the next stroke, to make room for the badge circle, which spans x
             // 12 to 22 and y 12.5 to 22.5.
             k.polyline({{14, 2.5}, {5.5, 2.5}, {5.5, 21.5}, {11, 21.5}});
             k.polyline({{14, 2.5}, {18.5, 7}, {18.5, 12}});
             k.polyline({{14, 2.5}, {14, 7}, {18.5, 7}});
             k.circle(17, 17.5, 5);
             k.dot(14.8, 17.5, 0.9);
             k.dot(17, 17.5, 0.9);
             k.dot(19.2, 17.5, 0.9);
         }},
        {"plus",
         [](Ink& k) {
             k.line(12, 4, 12, 20);
             k.line(4, 12, 20, 12);
         }},
        {"minus", [](Ink& k) { k.line(4, 12, 20, 12); }},
        {"chevron.right", [](Ink& k) { chevron(k, 0); }},
        {"chevron.down", [](Ink& k) { chevron(k, 90); }},
        {"chevron.left", [](Ink& k) { chevron(k, 180); }},
        {"chevron.up", [](Ink& k) { chevron(k, 270); }},
        {"text.alignleft",
         [](Ink& k) {
             k.line(3.5, 6, 20.5, 6);
             k.line(3.5, 10, 15.5, 10);
             k.line(3.5, 14, 20.5, 14);
             k.line(3.5, 18, 13.5, 18);
         }},
        {"textformat",
         [](Ink& k) {
             k.polyline({{2.5, 19}, {7.5, 5}, {12.5, 19}});
             // At y = 14 the slanted legs are at about x = 4.3 and 10.7, so the bar ends just
             // inside them. If the legs move, these ends must be worked out again.
             k.line(4.4, 14, 10.6, 14);
             k.circle(17.5, 15.5, 3.3);
             // The stem touches the bowl's right edge, 17.5 + 3.3 = 20.8.
             k.line(20.8, 12, 20.8, 19);
         }},
        {"doc",
         [](Ink& k) {
             k.polyline({{5, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {5, 21.5}, {5, 2.5}});
             k.polyline({{14, 2.5}, {14, 7.5}, {19, 7.5}});
         }},
        {"doc.on.doc",
         [](Ink& k) {
             k.polyline({{8, 2.5}, {15.5, 2.5}, {20, 7}, {20, 18.5}, {8, 18.5}, {8, 2.5}});
             k.polyline({{15.5, 2.5}, {15.5, 7}, {20, 7}});
             k.polyline({{4, 6}, {4, 22}, {16, 22}});
         }},
        {"pin",
         [](Ink& k) {
             k.polyline({{8, 3}, {16, 3}, {15, 9}, {18, 13}, {6, 13}, {9, 9}, {8, 3}});
             k.line(12, 13, 12, 21.5);
         }},
        {"photo",
         [](Ink& k) {
             k.rect(2.5, 4.5, 19, 15, 2.5);
             k.polyline({{3, 17}, {9, 11}, {13, 15}, {16, 12}, {21, 17}});
             k.circle(16, 8.5, 1.6);
         }},
        {"trash",
         [](Ink& k) {
             k.line(3.5, 6, 20.5, 6);
             k.polyline({{9, 6}, {9, 3}, {15, 3}, {15, 6}});
             k.polyline({{5.5, 6}, {6.8, 21}, {17.2, 21}, {18.5, 6}});
             k.line(10, 10, 10, 17);
             k.line(14, 10, 14, 17);
         }},
        {"square.and.arrow.up", [](Ink& k) { arrowUpFromTray(k, false); }},
        {"square.and.arrow.down", [](Ink& k) { arrowUpFromTray(k, true); }},
        {"arrow.clockwise",
         [](Ink& k) {
             QPainterPath arc;
             // Qt measures arc angles in degrees, counter-clockwise from three o'clock, and a
             // negative sweep runs clockwise. From 100, a sweep of -300 ends at -200, the same as
             // 160, which leaves a 60-degree gap. Without arcMoveTo the path would begin with a
             // straight line from the origin to the start of the arc.
             arc.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 100);
             arc.arcTo(QRectF(3.5, 3.5, 17, 17), 100, -300);
             k.path(arc, false);
             k.polyline({{10.5, 1.5}, {14, 4}, {11, 7}});
         }},
        {"magnifyingglass",
         [](Ink& k) {
             k.circle(10, 10, 6.5);
             // Begins at the lens edge: on the diagonal that lies at 10 + 6.5 * 0.707, about 14.6.
             k.line(14.8, 14.8, 21, 21);
         }},
        {"macwindow",
         [](Ink& k) {
             k.rect(2.5, 3.5, 19, 17, 2.5);
             k.line(2.5, 8, 21.5, 8);
             k.dot(5.5, 5.8, 0.9);
             k.dot(8.3, 5.8, 0.9);
         }},
        {"power",
         [](Ink& k) {
             QPainterPath arc;
             arc.arcMoveTo(QRectF(3.5, 4, 17, 17), 60);
             // Runs clockwise from 60 round to -240, the same as 120, so the gap is centred on 90,
             // the top, where the vertical bar passes through.
             arc.arcTo(QRectF(3.5, 4, 17, 17), 60, -300);
             k.path(arc, false);
             k.line(12, 2, 12, 11);
         }},
        {"lock",
         [](Ink& k) {
             k.rect(4.5, 10.5, 15, 11, 2);
             QPainterPath shackle;
             shackle.moveTo(8, 10.5);
             shackle.lineTo(8, 7);
             // The control points at 1.5 only pull the curve up; its top lies at (7 + 4.5 + 4.5 +
             // 7) / 8, about 2.9. The legs end on the body's top edge at y = 10.5.
             shackle.cubicTo(8, 1.5, 16, 1.5, 16, 7);
             shackle.lineTo(16, 10.5);
             k.path(shackle, false);
         }},
        {"speaker.wave.2",
         [](Ink& k) {
             QPainterPath body;
             body.moveTo(3, 9);
             body.lineTo(7, 9);
             body.lineTo(12, 4.5);
             body.lineTo(12, 19.5);
             body.lineTo(7, 15);
             body.lineTo(3, 15);
             body.closeSubpath();
             k.path(body, false);
             QPainterPath w1, w2;
             // Both waves sweep from 50 to -50 degrees, symmetric about the horizontal. Their
             // boxes share the left edge 10 but differ in size, so the curves reach x = 18 and x =
             // 22 at their widest.
             w1.arcMoveTo(QRectF(10, 7, 8, 10), 50);
             w1.arcTo(QRectF(10, 7, 8, 10), 50, -100);
             w2.arcMoveTo(QRectF(10, 3.5, 12, 17), 50);
             w2.arcTo(QRectF(10, 3.5, 12, 17), 50, -100);
             k.path(w1, false);
             k.path(w2, false);
         }},
        {"speaker.slash.fill",
         [](Ink& k) {
             QPainterPath body;
             body.moveTo(3, 9);
             body.lineTo(7, 9);
             body.lineTo(12, 4.5);
             body.lineTo(12, 19.5);
             body.lineTo(7, 15);
             body.lineTo(3, 15);
             body.closeSubpath();
             k.path(body, true);
             k.line(2.5, 3, 21, 21);
         }},
        {"dot.radiowaves.left.and.right",
         [](Ink& k) {
             k.dot(12, 12, 2.2);
             // For each radius, the left arc covers 140 to 220 degrees and the right arc -40 to
             // 40, so both are centred on the horizontal through the dot and mirror each other.
             for (double r : {5.0, 9.0}) {
                 QPainterPath left, right;
                 const QRectF box(12 - r, 12 - r, 2 * r, 2 * r);
                 left.arcMoveTo(box, 140);
                 left.arcTo(box, 140, 80);
                 right.arcMoveTo(box, -40);
                 right.arcTo(box, -40, 80);
                 k.path(left, false);
                 k.path(right, false);
             }
         }},
        {"app", [](Ink& k) { k.rect(4, 4, 16, 16, 4.5); }},
        {"headphones",
         [](Ink& k) {
             QPainterPath band;
             band.moveTo(4, 15);
             band.lineTo(4, 12);
             // The top of the band is at (12 + 4.5 + 4.5 + 12) / 8, about 4.1. Its ends at y = 15
             // lie inside the filled ear pieces, which start at 13.5 and hide the line caps.
             band.cubicTo(4, 1.5, 20, 1.5, 20, 12);
             band.lineTo(20, 15);
             k.path(band, false);
             k.fillRect(3, 13.5, 4.5, 7.5, 1.8);
             k.fillRect(16.5, 13.5, 4.5, 7.5, 1.8);
         }},
        {"camera",
         [](Ink& k) {
             k.rect(2.5, 6.5, 19, 13.5, 2.5);
             k.polyline({{8, 6.5}, {9.5, 4}, {14.5, 4}, {16, 6.5}});
             k.circle(12, 13, 3.8);
         }},
        {"fork.knife",
         [](Ink& k) {
             k.line(7, 3, 7, 21);
             k.polyline({{4.5, 3}, {4.5, 8}, {9.5, 8}, {9.5, 3}});
             QPainterPath blade;
             blade.moveTo(16.5, 21);
             blade.lineTo(16.5, 3);
             blade.cubicTo(19.5, 5, 19.5, 11, 16.5, 13);
             k.path(blade, false);
         }},
        {"ellipsis",
         [](Ink& k) {
             k.dot(5.5, 12, 1.7);
             k.dot(12, 12, 1.7);
             k.dot(18.5, 12, 1.7);
         }},
        {"ellipsis.circle",
         [](Ink& k) {
             k.circle(12, 12, 9);
             k.dot(8, 12, 1.3);
             k.dot(12, 12, 1.3);
             k.dot(16, 12, 1.3);
         }},
        {"circle.dashed",
         [](Ink& k) {
             for (int i = 0; i < 8; ++i) {
                 QPainterPath arc;
                 arc.arcMoveTo(QRectF(3, 3, 18, 18), i * 45.0);
                 arc.arcTo(QRectF(3, 3, 18, 18), i * 45.0, 25.0);
                 k.path(arc, false);
             }
         }},
        {"checkmark.circle.fill",
         [](Ink& k) {
             k.dot(12, 12, 10);
             // The tick is painted in white through the painter itself, because the Ink helpers
             // draw only in the symbol's colour. It is white whatever colour the caller asks for.
             k.p.save();
             QPen white = k.pen;
             white.setColor(Qt::white);
             k.p.setPen(white);
             k.p.setBrush(Qt::NoBrush);
             QPainterPath tick;
             tick.moveTo(7.5, 12.5);
             tick.lineTo(10.5, 15.5);
             tick.lineTo(16.5, 8.5);
             k.p.drawPath(tick);
             k.p.restore();
         }},
        // A ring around a filled centre: the step being done now.
        {"circle.inset.filled",
         [](Ink& k) {
             k.circle(12, 12, 9);
             k.dot(12, 12, 5);
         }},
        {"pause.circle.fill",
         [](Ink& k) {
             k.dot(12, 12, 10);
             k.p.save();
             k.p.setPen(Qt::NoPen);
             k.p.setBrush(Qt::white);
             // The bars span 8.5 to 11 and 13 to 15.5, which is symmetric about x = 12.
             k.p.drawRoundedRect(QRectF(8.5, 7.5, 2.5, 9), 0.8, 0.8);
             k.p.drawRoundedRect(QRectF(13, 7.5, 2.5, 9), 0.8, 0.8);
             k.p.restore();
         }},
        {"exclamationmark.circle.fill",
         [](Ink& k) {
             k.dot(12, 12, 10);
             k.p.save();
             QPen white = k.pen;
             white.setColor(Qt::white);
             white.setCapStyle(Qt::RoundCap);
             k.p.setPen(white);
             k.p.drawLine(QPointF(12, 6.5), QPointF(12, 13));
             // Without this the white pen would also outline the dot and make it larger than its
             // radius of 1.4.
             k.p.setPen(Qt::NoPen);
             k.p.setBrush(Qt::white);
             k.p.drawEllipse(QPointF(12, 17), 1.4, 1.4);
             k.p.restore();
         }},
        {"house",
         [](Ink& k) {
             k.polyline({{3, 11.5}, {12, 3.5}, {21, 11.5}});
             // At x = 5.5 the roof line is at about y = 9.3, so walls that start at 9.5 meet it
             // without poking through. The door's bottom, 14 + 6.5 = 20.5, lies on the floor line.
             k.polyline({{5.5, 9.5}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 9.5}});
             k.rect(10, 14, 4, 6.5, 0.5);
         }},
        {"briefcase",
         [](Ink& k) {
             k.rect(3, 7.5, 18, 12.5, 2.2);
             k.polyline({{9, 7.5}, {9, 5}, {15, 5}, {15, 7.5}});
             k.line(3, 12.5, 21, 12.5);
         }},
        {"airplane",
         [](Ink& k) {
             // The outline is mirrored about x = 12, so each x on the right has a partner at 24 -
             // x: 13.3 and 10.7, 21 and 3, 16 and 8. A change on one side needs the same change on
             // the other.
             QPainterPath plane;
             plane.moveTo(12, 2.5);
             plane.cubicTo(13.3, 2.5, 13.3, 5, 13.3, 8.5);
             plane.lineTo(21, 13.5);
             plane.lineTo(21, 15.5);
             plane.lineTo(13.3, 13);
             plane.lineTo(13.3, 18);
             plane.lineTo(16, 20);
             plane.lineTo(16, 21.5);
             plane.lineTo(12, 20.3);
             plane.lineTo(8, 21.5);
             plane.lineTo(8, 20);
             plane.lineTo(10.7, 18);
             plane.lineTo(10.7, 13);
             plane.lineTo(3, 15.5);
             plane.lineTo(3, 13.5);
             plane.lineTo(10.7, 8.5);
             plane.cubicTo(10.7, 5, 10.7, 2.5, 12, 2.5);
             plane.closeSubpath();
             k.path(plane, false);
         }},
        {"laptopcomputer",
         [](Ink& k) {
             k.rect(4.5, 5, 15, 10.5, 1.5);
             k.polyline({{2, 19}, {22, 19}});
             // The two slanted lines join the screen's lower corners, at y = 5 + 10.5 = 15.5, to
             // the base line at 19.
             k.polyline({{2.5, 19}, {4.5, 15.5}});
             k.polyline({{21.5, 19}, {19.5, 15.5}});
         }},
        {"music.mic",
         [](Ink& k) {
             k.circle(15.5, 8.5, 5);
             // Starts on the head's edge: 5 * 0.707 is about 3.5, and (15.5 - 3.5, 8.5 + 3.5) is
             // (12, 12).
             k.line(12, 12, 4.5, 19.5);
             k.line(6.5, 21, 3, 17.5);
         }},
        {"cup.and.saucer",
         [](Ink& k) {
             QPainterPath cup;
             cup.moveTo(5, 8);
             cup.lineTo(17, 8);
             cup.lineTo(16, 15);
             cup.cubicTo(15.5, 17, 6.5, 17, 6, 15);
             cup.closeSubpath();
             k.path(cup, false);
             QPainterPath handle;
             // The handle's ends follow the cup's slanted right side, which is at about x = 16.8
             // for y = 9.5 and about 16.2 for y = 13.5.
             handle.moveTo(16.8, 9.5);
             handle.cubicTo(21, 9.5, 21, 13.5, 16.3, 13.5);
             k.path(handle, false);
             k.line(3, 19.5, 19, 19.5);
         }},
        {"building.2",
         [](Ink& k) {
             // The two buildings share the wall at x = 3.5 + 8.5 = 12 and the ground at y = 21.
             k.rect(3.5, 7, 8.5, 14, 0.8);
             k.rect(12, 3, 8.5, 18, 0.8);
             for (double y : {7.0, 11.0, 15.0}) {
                 k.dot(15, y, 0.9);
                 k.dot(17.5, y, 0.9);
             }
             // The lower building's roof is at y = 7, so its windows skip the row that the taller
             // one has there.
             for (double y : {11.0, 15.0}) {
                 k.dot(6.5, y, 0.9);
                 k.dot(9, y, 0.9);
             }
         }},
        {"car",
         [](Ink& k) {
             QPainterPath body;
             body.moveTo(3, 17);
             body.lineTo(3, 12.5);
             body.lineTo(6, 7);
             body.lineTo(18, 7);
             body.lineTo(21, 12.5);
             body.lineTo(21, 17);
             body.closeSubpath();
             k.path(body, false);
             k.line(3, 12.5, 21, 12.5);
             // The wheels start at y = 17, right on the body's lower edge, and hang below it.
             k.fillRect(4.5, 17, 3.5, 3, 1);
             k.fillRect(16, 17, 3.5, 3, 1);
         }},
        {"gamecontroller",
         [](Ink& k) {
             // The radius of 5.5 is half the height of 11, so the ends are half circles.
             k.rect(2.5, 7, 19, 11, 5.5);
             k.line(6, 12.5, 10, 12.5);
             k.line(8, 10.5, 8, 14.5);
             k.dot(15.5, 11, 1.1);
             k.dot(17.5, 13.8, 1.1);
         }},
        {"tv",
         [](Ink& k) {
             k.rect(2.5, 4.5, 19, 13, 1.8);
             k.line(8, 20.5, 16, 20.5);
         }},
        {"computermouse",
         [](Ink& k) {
             k.rect(6.5, 3, 11, 18, 5.5);
             k.line(12, 3.5, 12, 9);
         }},
        {"circle", [](Ink& k) { k.circle(12, 12, 9); }},
        {"largecircle.fill.circle",
         [](Ink& k) {
             k.circle(12, 12, 9);
             k.dot(12, 12, 5);
         }},
        {"arrow.right",
         [](Ink& k) {
             k.line(3.5, 12, 20, 12);
             k.polyline({{14, 6}, {20, 12}, {14, 18}});
         }},
        {"arrow.left.arrow.right",
         [](Ink& k) {
             k.line(4, 8, 20, 8);
             k.polyline({{16, 4}, {20, 8}, {16, 12}});
             k.line(4, 16, 20, 16);
             k.polyline({{8, 12}, {4, 16}, {8, 20}});
         }},
        {"list.bullet.rectangle",
         [](Ink& k) {
             k.rect(2.5, 4, 19, 16, 2.5);
             for (double y : {8.5, 12.0, 15.5}) {
                 k.dot(6.8, y, 1.1);
                 k.line(9.5, y, 18, y);
             }
         }},
        {"flame",
         [](Ink& k) {
             QPainterPath flame;
             flame.moveTo(12, 2.5);
             flame.cubicTo(14, 7, 19, 9.5, 19, 14.5);
             flame.cubicTo(19, 18.6, 15.9, 21.5, 12, 21.5);
             flame.cubicTo(8.1, 21.5, 5, 18.6, 5, 14.5);
             flame.cubicTo(5, 11.5, 6.8, 9.6, 8.2, 8.2);
             flame.cubicTo(8.6, 10.4, 9.6, 11.6, 10.6, 12.2);
             // Ends on the starting point (12, 2.5), which closes the outline without
             // closeSubpath; the round caps cover the meeting point. The two curves before this
             // one form the notch on the left side.
             flame.cubicTo(10.4, 8.6, 10.8, 5.2, 12, 2.5);
             k.path(flame, false);
         }},
        {"circle.fill", [](Ink& k) { k.dot(12, 12, 9.5); }},
        {"star",
         [](Ink& k) {
             QPainterPath star;
             for (int i = 0; i < 10; ++i) {
                 // Starts at -90 degrees, which is straight up because y grows downwards, and
                 // moves 36 degrees a step.
                 const double a = -M_PI / 2 + M_PI * i / 5;
                 const double r = i % 2 == 0 ? 10 : 4.2;
                 // The centre sits at 12.8 because a five-pointed star reaches less far down than
                 // up: the top is at 12.8 - 10 = 2.8 and the lower tips at 12.8 + 10 * sin 54,
                 // about 20.9. That leaves it nearly centred on the grid.
                 const QPointF pt(12 + r * std::cos(a), 12.8 + r * std::sin(a));
                 if (i == 0) star.moveTo(pt);
                 else star.lineTo(pt);
             }
             star.closeSubpath();
             k.path(star, false);
         }},
        {"pencil",
         [](Ink& k) {
             QPainterPath body;
             body.moveTo(15.5, 4.5);
             body.lineTo(19.5, 8.5);
             body.lineTo(8.5, 19.5);
             body.lineTo(3.8, 20.2);
             body.lineTo(4.5, 15.5);
             body.closeSubpath();
             k.path(body, false);
             // Both ends lie on the pencil's long sides: along one side x + y is 20, as in 13.5 +
             // 6.5, and along the other it is 28, as in 17.5 + 10.5.
             k.line(13.5, 6.5, 17.5, 10.5);
         }},
        {"minus.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             k.line(7.5, 12, 16.5, 12);
         }},
        {"slider.horizontal.3",
         [](Ink& k) {
             // The vertical slider with its axes swapped: here the knobs give x, so the first
             // covers 6.5 to 9.5 on the track at y = 6.
             const double ys[] = {6, 12, 18}, knobs[] = {8, 16, 11};
             for (int i = 0; i < 3; ++i) {
                 k.line(3, ys[i], 21, ys[i]);
                 k.fillRect(knobs[i] - 1.5, ys[i] - 3, 3, 6, 1.2);
             }
         }},
        {"arrow.down.doc",
         [](Ink& k) {
             k.polyline({{14, 2.5}, {5, 2.5}, {5, 21.5}, {19, 21.5}, {19, 7.5}, {14, 2.5}});
             k.line(12, 8, 12, 17);
             k.polyline({{8.5, 13.5}, {12, 17}, {15.5, 13.5}});
         }},
        {"circle.dashed",
         [](Ink& k) {
             QPen dashed = k.pen;
             dashed.setStyle(Qt::DashLine);
             k.p.setPen(dashed);
             k.p.setBrush(Qt::NoBrush);
             k.p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
         }},
        {"app.badge",
         [](Ink& k) {
             k.rect(3.5, 5.5, 15, 15, 4);
             // Centred on the square's top right corner, 3.5 + 15 = 18.5 across and 5.5 down.
             k.dot(18.5, 5.5, 3.2);
         }},
        {"arrow.down.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             k.line(12, 6.5, 12, 17);
             k.polyline({{8, 13}, {12, 17}, {16, 13}});
         }},
        {"display.trianglebadge.exclamationmark",
         [](Ink& k) {
             // The frame is left open at the lower right, from (12, 16.5) to (21.5, 9), to give
             // the warning triangle room. The foot below also stops at x = 12, where the
             // triangle's base begins.
             k.polyline({{12, 16.5}, {2.5, 16.5}, {2.5, 3.5}, {21.5, 3.5}, {21.5, 9}});
             k.line(8, 20.5, 12, 20.5);
             k.polyline({{17, 11}, {22, 21}, {12, 21}, {17, 11}});
             k.line(17, 14.5, 17, 17.5);
             k.dot(17, 19.3, 0.8);
         }},
        {"exclamationmark.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             k.line(12, 7, 12, 13);
             k.dot(12, 16.5, 1.3);
         }},
        {"questionmark.circle",
         [](Ink& k) {
             k.circle(12, 12, 9.5);
             QPainterPath hook;
             hook.moveTo(9, 9.5);
             hook.cubicTo(9, 5.5, 15, 5.5, 15, 9.5);
             // The first curve arches over from left to right; this one brings the hook back to
             // the centre line at (12, 14), above the dot.
             hook.cubicTo(15, 12, 12, 12, 12, 14);
             k.path(hook, false);
             k.dot(12, 17.3, 1.2);
         }},
        {"lock.shield",
         [](Ink& k) {
             QPainterPath shield;
             shield.moveTo(12, 2.5);
             shield.lineTo(20, 5.5);
             // The two lower curves mirror each other about x = 12: controls (20, 14) and (17, 19)
             // here match (4, 14) and (7, 19) below.
             shield.cubicTo(20, 14, 17, 19, 12, 21.5);
             shield.cubicTo(7, 19, 4, 14, 4, 5.5);
             shield.closeSubpath();
             k.path(shield, false);
             k.fillRect(8.5, 11, 7, 5.5, 1);
             QPainterPath shackle;
             shackle.moveTo(10, 11);
             shackle.cubicTo(10, 7, 14, 7, 14, 11);
             k.path(shackle, false);
         }},
        {"sparkle.magnifyingglass",
         [](Ink& k) {
             k.circle(10, 10, 7);
             k.line(15.2, 15.2, 21, 21);
             QPainterPath star;
             star.moveTo(10, 6);
             // Each control point sits only half a unit from the centre on both axes, which bends
             // the sides inwards and leaves four thin points. They reach 4 units out, well inside
             // the lens radius of 7.
             star.quadTo(10.5, 9.5, 14, 10);
             star.quadTo(10.5, 10.5, 10, 14);
             star.quadTo(9.5, 10.5, 6, 10);
             star.quadTo(9.5, 9.5, 10, 6);
             k.path(star, true);
         }},
        {"archivebox",
         [](Ink& k) {
             k.rect(2.5, 4, 19, 5, 1.5);
             // Drawn without a top side, because the lid's lower edge at y = 4 + 5 = 9 already
             // closes the box.
             k.polyline({{4, 9}, {4, 20.5}, {20, 20.5}, {20, 9}});
             k.line(9.5, 13, 14.5, 13);
         }},
        {"fork.knife.circle",
         [](Ink& k) {
             k.circle(12, 12, 10);
             k.line(9, 6.5, 9, 17.5);
             k.polyline({{7.3, 6.5}, {7.3, 9.5}, {10.7, 9.5}, {10.7, 6.5}});
             QPainterPath blade;
             blade.moveTo(15, 17.5);
             blade.lineTo(15, 6.5);
             blade.cubicTo(17, 7.5, 17, 11, 15, 12);
             k.path(blade, false);
         }},
        {"arrow.triangle.2.circlepath",
         [](Ink& k) {
             QPainterPath a, b;
             // The first arc runs over the top from 160 to 20 degrees, the second under the bottom
             // from -20 to -160, leaving 40-degree gaps at both sides. Each arrowhead's middle
             // point sits at an arc's end: the first ends near (20, 9.1), the second near (4,
             // 14.9). Changing a sweep means moving its arrowhead too.
             a.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 160);
             a.arcTo(QRectF(3.5, 3.5, 17, 17), 160, -140);
             b.arcMoveTo(QRectF(3.5, 3.5, 17, 17), -20);
             b.arcTo(QRectF(3.5, 3.5, 17, 17), -20, -140);
             k.path(a, false);
             k.path(b, false);
             k.polyline({{17.5, 8.5}, {20.3, 9.2}, {21, 6.2}});
             k.polyline({{6.5, 15.5}, {3.7, 14.8}, {3, 17.8}});
         }},
    };
    return t;
}

// A rounded square with a dot: what an unknown symbol shows, so a missing name stays visible.
void neutralGlyph(Ink& k) {
    // Works on a copy, so k.pen stays solid for later strokes. The dotted pen set on the painter
    // doesn't affect the dot, which sets its own pen and brush.
    QPen dashed = k.pen;
    dashed.setStyle(Qt::DotLine);
    k.p.setPen(dashed);
    k.p.setBrush(Qt::NoBrush);
    k.p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 4, 4);
    k.dot(12, 12, 2.5);
}

} // namespace

// Keeps the symbol square and centred: a 48 x 24 rectangle at the origin gives side 24 and an
// origin shifted to (12, 0), leaving 12 units free on both sides.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color, double weight) {
    // An empty rectangle draws nothing. Returning before save keeps save and restore paired and
    // avoids scaling by zero or a negative factor.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const double side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    // This must follow the translation, which is in the caller's units; the other way round the
    // offset would be scaled as well.
    painter.scale(side / 24.0, side / 24.0);
    QPen pen(color);
    // The width is in grid units and so scales with the symbol: at weight 1 and a side of 48 it
    // comes to 1.7 * 2 = 3.4 of the caller's units. Weights below 0.5 count as 0.5, so lines are
    // never thinner than 0.85 grid units.
    pen.setWidthF(1.7 * std::max(0.5, weight));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    Ink ink{painter, pen, QBrush(color)};
    const auto& t = table();
    // The exact name is tried first, so "checkmark.circle.fill" gets its own drawing, while
    // "mic.fill" has none, loses its last five characters and draws as "mic".
    auto it = t.find(name);
    // A filled variant without a drawing of its own uses its outline.
    if (it == t.end() && name.ends_with(".fill")) it = t.find(name.substr(0, name.size() - 5));
    if (it != t.end()) it->second(ink);
    else neutralGlyph(ink);
    painter.restore();
}

// Tests exact names only. A name such as "mic.fill" gives false here, though drawSymbol shows its
// outline form.
bool isKnownSymbol(std::string_view name) { return table().count(name) > 0; }

// Returns copies in the map's sorted order, not in the order in which the table lists them.
std::vector<std::string> knownSymbols() {
    std::vector<std::string> out;
    for (const auto& [name, _] : table()) out.push_back(name);
    return out;
}

} // namespace viewkitqt
