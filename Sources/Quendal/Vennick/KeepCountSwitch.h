#pragma once
// The keep-count switch at the foot of the shelf: may this Mac tell the shelf, a week after a
// take, whether the setup was kept? On exactly when the stored answer is yes; turning it on or
// off stores yes or no at once, so the take flow's one-time question is never asked again.

#include <memory>
#include <string_view>

#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class KeepCountSection final : public viewkit::View {
  public:
    explicit KeepCountSection(std::shared_ptr<VennickController> venue) : controller{this, std::move(venue)} {}
    viewkit::Element body() const override;

    viewkit::Observed<VennickController> controller;

    static constexpr std::string_view label = "Tell the shelf, 7 days after I take a vennick, whether I kept it";
    static constexpr std::string_view notAsked =
        "Not asked yet. You are asked once, the first time you take a vennick. Taking works the same either way.";
    static constexpr std::string_view answered = "Your answer is private. Taking works the same either way.";
    static constexpr std::string_view explanation =
        "Cooks earn their rank from people who keep their vennick. When this is on, Norvane works out on this Mac whether you kept one, and sends the shelf one yes or no with a take code: never your settings, your gear or anything else. A vennick counts as kept when, on day 7, it is still among your recipes and was the active recipe on at least 3 different days.";
};

} // namespace vennickapp
