#pragma once
// The chips that show how well this Mac matches each piece of gear a shared setup lists: the
// very model ("have"), gear of the same kind ("sameKind") or nothing like it ("missing").
// Plain values; the shelf cards and the take flow's detail step lay them out.
//
//     GearTags(ranked.listGear(), ranked.summary.perItem)

#include <string>
#include <vector>

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "QuendalKit/Vennick/ShelfFit.h"
#include "ViewKit/View.h"

namespace vennickapp {

using quendalkit::ShelfRanking::GearFit;

class GearTag final : public viewkit::View {
  public:
    GearTag(std::string model, GearFit fit) : model_(std::move(model)), fit_(fit) {}
    viewkit::Element body() const override;

    // The fill behind the text, the text's colour and what VoiceOver says after the model.
    static viewkit::Color fillColor(GearFit fit);
    static viewkit::Color textColor(GearFit fit);
    static const char* words(GearFit fit);
    static inline const viewkit::Font font =
        viewkit::Font::system(12.5, viewkit::FontWeight::medium, viewkit::FontDesign::rounded);

  private:
    std::string model_;
    GearFit fit_;
};

class GearTags final : public viewkit::View {
  public:
    GearTags(std::vector<quendalkit::SharedGear> gear, std::vector<GearFit> fits)
        : gear_(std::move(gear)), fits_(std::move(fits)) {}
    viewkit::Element body() const override;

    static constexpr double spacing = 5;
    // The most tags drawn, however much gear a card claims: what a setup may list.
    static constexpr std::size_t maxTags = quendalkit::SharedSetupTable::gearMax;
    // The fit of the item at `index`: its own, else missing when the fits run out first.
    static GearFit fitAt(const std::vector<GearFit>& fits, std::size_t index);

  private:
    std::vector<quendalkit::SharedGear> gear_;
    std::vector<GearFit> fits_;
};

} // namespace vennickapp
