#pragma once
// One card of the shelf: a borderless button over the whole card (title, cook line, kind,
// the author's line, the listed gear with how each item fits this Mac, the fit line). Cards
// in "Made for other gear" are drawn dimmed.

#include <functional>
#include <string>

#include "QuendalKit/Vennick/ShelfFit.h"
#include "ViewKit/View.h"

namespace vennickapp {

class ShelfCardView final : public viewkit::View {
  public:
    ShelfCardView(quendalkit::ShelfRanking::Ranked ranked, bool dim, std::function<void()> open)
        : ranked_(std::move(ranked)), dim_(dim), open_(std::move(open)) {}
    viewkit::Element body() const override;

    // What a screen reader reads for the card: title, kind, cook and the fit line when there is one.
    static std::string accessibilityText(const quendalkit::ShelfRanking::Ranked& ranked);
    // "by <handle>, <rank>", with the venue's handle and rank cut to the lengths of names.
    static std::string cookLine(const quendalkit::ShelfCook& cook);
    static constexpr std::string_view hint = "Opens it to see how it fits your gear";
    static constexpr double dimmedOpacity = 0.55;

  private:
    quendalkit::ShelfRanking::Ranked ranked_;
    bool dim_ = false;
    std::function<void()> open_;
};

} // namespace vennickapp
