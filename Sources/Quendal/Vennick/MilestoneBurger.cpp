/*
 * Draws a burger whose layers fill in with rank and whose top carries up to four pickles.
 * geometry() turns rank, pickle count, scale and falling state into a list of placed pieces,
 * body() makes one canvas per piece, and draw() paints it. Positions are worked out in unscaled
 * units and multiplied by the scale, so the picture keeps its proportions. List order is stacking
 * order: plate, layers from the bottom up, then pickles.
 */
#include "Quendal/Vennick/MilestoneBurger.h"

#include <algorithm>

#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

// Ordered bottom to top, which also makes upper layers cover lower ones: the patty reaches 32 + 17
// = 49 while the cheese starts at 47, so they overlap by 2.
const std::array<MilestoneBurger::Layer, 5>& MilestoneBurger::layers() {
    static const std::array<Layer, 5> table{{
        {CookRank::dishwasher, 10, 104, 20, {6, 6, 16, 16}, BurgerPalette::bottomBun},
        {CookRank::prepCook, 32, 112, 17, CornerRadii::all(9), BurgerPalette::patty},
        {CookRank::lineCook, 47, 116, 8, CornerRadii::all(3), BurgerPalette::cheese},
        {CookRank::sousChef, 54, 120, 10, CornerRadii::all(8), BurgerPalette::lettuce},
        {CookRank::headChef, 64, 108, 40, {54, 54, 8, 8}, BurgerPalette::topBun},
    }};
    return table;
}

MilestoneBurger::Geometry MilestoneBurger::geometry() const {
    const double s = scale_;
    Geometry g;
    g.size = {width * s, height * s};
    g.earnedLayers = rank_ ? static_cast<int>(*rank_) : 0; // dishwasher 1 ... headChef 5
    // Clamped before narrowing to int, so a count of 9 draws 4 pickles and a negative one draws
    // none.
    g.pickles = static_cast<int>(std::clamp<std::int64_t>(pickles_, 0, 4));
    // The floor keeps the dashed line visible when small: scale 0.5 would give 0.75 and gets 1.
    g.outline.lineWidth = std::max(1.5 * s, 1.0);
    g.outline.dash = {4 * s, 3 * s};
    g.outline.cap = LineCap::butt;
    g.outline.join = LineJoin::miter;
    g.outline.miterLimit = 10;

    Piece plate;
    plate.kind = Piece::Kind::plate;
    plate.frame = {{0, (114 - 4) * s}, {132 * s, 8 * s}};
    plate.corners = CornerRadii::all(4 * s);
    plate.color = Color::primary();
    plate.colorOpacity = 0.2;
    g.pieces.push_back(plate);

    for (const Layer& l : layers()) {
        Piece p;
        p.kind = Piece::Kind::layer;
        p.layer = l.id;
        // Table heights run upwards from a base at 118, frames run downwards from the top. At
        // scale 1 the bottom bun lands at x = 66 - 52 = 14 and y = 118 - 10 - 20 = 88.
        p.frame = {{(66 - l.width / 2) * s, (118 - l.bottom - l.height) * s}, {l.width * s, l.height * s}};
        p.corners = l.corners.scaled(s);
        // Ranks are compared as numbers: at lineCook, 3, the lower three layers are filled and the
        // other two are faint outlines.
        const bool earned = static_cast<int>(l.id) <= g.earnedLayers;
        p.outline = !earned;
        p.color = earned ? l.color : Color::primary();
        p.colorOpacity = earned ? 1 : 0.24;
        // Until it lands, a falling layer is raised and fully transparent; its frame already holds
        // the resting place, so landing only clears the lift and opacity.
        if (fallingLayer_ && *fallingLayer_ == l.id && !landed_) {
            p.lift = layerLift * s;
            p.opacity = 0;
        }
        g.pieces.push_back(p);
    }

    for (int i = 0; i < g.pickles; ++i) {
        Piece p;
        p.kind = Piece::Kind::pickle;
        p.pickle = i;
        // Indexed by earned layers, 0 to 5, so the table needs six entries. The first three
        // pickles sit at x = 36, 66 and 96; the fourth goes back to 36, raised by 8.
        const double top = pickleRest[std::size_t(g.earnedLayers)] + (i == 3 ? 8 : 0);
        const double cx = 66 + 30 * ((i % 3) - 1);
        const double cy = 118 - top - 4.5;
        p.frame = {{(cx - 11) * s, (cy - 4.5) * s}, {22 * s, 9 * s}};
        p.corners = CornerRadii::all(4.5 * s);
        p.color = BurgerPalette::pickle;
        // Just the last drawn pickle falls; the earlier ones are already at rest.
        if (fallingPickle_ && i == g.pickles - 1 && !landed_) {
            p.lift = pickleLift * s;
            p.opacity = 0;
        }
        g.pieces.push_back(p);
    }

    g.label =
        "Burger with " + std::to_string(g.earnedLayers) + " of 5 layers and " + std::to_string(g.pickles) + " pickles";
    return g;
}

// Paints in the piece's own coordinates from 0, 0; body() does the placing. An unearned piece is
// stroked and left unfilled.
void MilestoneBurger::draw(const Piece& piece, const StrokeStyle& outline, Painter& painter) {
    const Rect r{{0, 0}, piece.frame.size};
    const Color color = piece.color.opacity(piece.colorOpacity);
    if (piece.outline) {
        // Inside the edge: the shape inset by half the line, its corners by as much.
        const double h = outline.lineWidth / 2;
        const Rect inner{{h, h}, {std::max(0.0, r.size.width - 2 * h), std::max(0.0, r.size.height - 2 * h)}};
        painter.stroke(Path().addRoundedRect(inner, piece.corners.inset(h), true), color, outline);
        return;
    }
    painter.fill(Path().addRoundedRect(r, piece.corners, true), color);
    if (piece.kind == Piece::Kind::pickle) {
        // A darker line along the bottom edge, 2 in from either end.
        const double sc = r.size.height / 9;
        const Rect shade{{2 * sc, r.size.height - 2 * sc}, {std::max(0.0, r.size.width - 4 * sc), 2 * sc}};
        painter.fill(Path().addRoundedRect(shade, CornerRadii::all(sc), true), Color::black().opacity(0.16));
    }
}

Element MilestoneBurger::body() const {
    const Geometry g = geometry();
    std::vector<Element> pieces;
    pieces.reserve(g.pieces.size());
    for (const Piece& p : g.pieces) {
        const std::string name = p.kind == Piece::Kind::plate ? std::string("burger.plate")
                                 : p.kind == Piece::Kind::layer
                                     ? "burger.layer." + std::to_string(static_cast<int>(*p.layer))
                                     : "burger.pickle." + std::to_string(p.pickle);
        const StrokeStyle outline = g.outline;
        // The painter captures copies, since the geometry is local to this call. The lift is an
        // upward offset, while the padding puts the frame at its x and y from the top leading
        // corner, so the stack must be aligned there.
        pieces.push_back(Canvas([p, outline](Painter& painter, Size) { draw(p, outline, painter); })
                             .frame(p.frame.size.width, p.frame.size.height)
                             .offset(0, -p.lift)
                             .opacity(p.opacity)
                             .padding(EdgeInsets{p.frame.origin.y, p.frame.origin.x, 0, 0})
                             .accessibilityIdentifier(name)
                             .id(Key(name)));
    }
    // The pieces are hidden from accessibility and the whole picture is read as the one label.
    return ZStack(Alignment::topLeading(), Children(std::move(pieces)))
        .frame(g.size.width, g.size.height, Alignment::topLeading())
        .accessibilityElement(Semantics::Children::ignore)
        .accessibilityLabel(g.label);
}

} // namespace vennickapp
