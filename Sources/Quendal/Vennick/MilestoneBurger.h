#pragma once
// The burger of the milestone card and the own-setups page: one layer per cook rank (filled
// once earned, a dashed outline before), up to four pickles for takes and shares, on a plate.
// `geometry()` lays every piece out as a pure function of the fields; the view draws exactly
// that, each piece as its own view so that a change of `landed` inside an animation moves the
// falling layer and pickle along with it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuendalKit/Vennick/Milestones.h"
#include "ViewKit/Painter.h"
#include "ViewKit/View.h"

namespace vennickapp {

using quendalkit::CookRank;

namespace BurgerPalette {
inline const viewkit::Color bottomBun = viewkit::Color::rgb255(232, 162, 59);
inline const viewkit::Color patty = viewkit::Color::rgb255(122, 59, 29);
inline const viewkit::Color cheese = viewkit::Color::rgb255(255, 200, 87);
inline const viewkit::Color lettuce = viewkit::Color::rgb255(63, 191, 95);
inline const viewkit::Color topBun = viewkit::Color::rgb255(240, 174, 69);
inline const viewkit::Color pickle = viewkit::Color::rgb255(123, 192, 67);
} // namespace BurgerPalette

class MilestoneBurger final : public viewkit::View {
  public:
    // One layer in the design space of a 132 by 122 drawing; `bottom` is the height of its lower
    // edge above the line y = 118.
    struct Layer {
        CookRank id;
        double bottom, width, height;
        viewkit::CornerRadii corners;
        viewkit::Color color;
    };

    // One drawn piece, in the burger's own points (scale applied), where it rests.
    struct Piece {
        enum class Kind : std::uint8_t { plate, layer, pickle };
        Kind kind = Kind::layer;
        std::optional<CookRank> layer; // layers
        int pickle = -1;               // pickles: 0 ...
        viewkit::Rect frame{};
        viewkit::CornerRadii corners{};
        viewkit::Color color{};
        double colorOpacity = 1; // of the colour: the plate's and an outline's
        bool outline = false;    // a layer not yet earned: a dashed line inside its edge
        double lift = 0;         // points above its resting place (falling and not landed)
        double opacity = 1;
    };

    struct Geometry {
        viewkit::Size size{};
        std::vector<Piece> pieces; // in drawing order: plate, five layers, pickles
        int earnedLayers = 0;
        int pickles = 0;
        viewkit::StrokeStyle outline; // of the layers not yet earned
        std::string label;
    };

    MilestoneBurger(std::optional<CookRank> rank, std::int64_t pickles, double scale,
                    std::optional<CookRank> fallingLayer, bool fallingPickle, bool landed)
        : rank_(rank), pickles_(pickles), scale_(scale), fallingLayer_(fallingLayer), fallingPickle_(fallingPickle),
          landed_(landed) {}

    viewkit::Element body() const override;
    Geometry geometry() const;

    static const std::array<Layer, 5>& layers();
    // The top of the stack that many earned layers make (0 to 5).
    static constexpr std::array<double, 6> pickleRest{10, 30, 49, 55, 64, 104};
    static constexpr double width = 132, height = 122;
    static constexpr double layerLift = 64, pickleLift = 38;
    // Draws one piece into a painter, at `frame`'s size with its origin at (0, 0).
    static void draw(const Piece& piece, const viewkit::StrokeStyle& outline, viewkit::Painter& painter);

  private:
    std::optional<CookRank> rank_;
    std::int64_t pickles_;
    double scale_;
    std::optional<CookRank> fallingLayer_;
    bool fallingPickle_;
    bool landed_;
};

} // namespace vennickapp
