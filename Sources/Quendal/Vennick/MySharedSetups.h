#pragma once
// The user's own shared setups (the venue page while its route is "mine"): the cook record
// with the burger, a status card (failure, first load, nothing shared), and one card per item
// with its shelf state and what can be done next. And the sheet that confirms taking an item
// down from the shelf.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class MineView final : public viewkit::View {
  public:
    // Opens the share flow for a newer version of a shared recipe; none: the update cannot be
    // shared from here, and its button is not offered.
    using ShareUpdate = std::function<void(const quendalkit::Recipe& recipe, const quendalkit::SharedRecord& record)>;

    MineView(std::shared_ptr<VennickController> venue, ShareUpdate shareUpdate, std::string contact)
        : controller{this, std::move(venue)}, shareUpdate_(std::move(shareUpdate)), contact_(std::move(contact)) {}
    viewkit::Element body() const override;

    viewkit::Observed<VennickController> controller;
    // The shell's actions: the take-down question is a sheet on the main window.
    seams::ShellActionsValue shell{this};

    viewkit::Element row(const quendalkit::ShelfCard& card) const;
    viewkit::Element burger() const;

    // An item's shelf state: its text when it is one of the five, else public.
    static quendalkit::ShelfState shelfState(const quendalkit::ShelfCard& card);
    // What the card says under its title.
    static std::string detail(const quendalkit::ShelfCard& card);

    static constexpr std::string_view newerNote =
        "Your copy is newer than the shared one. Saving a recipe never shares it; this is a separate step.";
    static constexpr std::string_view publicNote =
        "Your handle, keeps and kitchen time are public. A keep is someone who took your vennick and was still using it 7 days later. Kitchen time is the days Norvane was running on this Mac and checked in; it is shown beside your rank and earns nothing.";

  private:
    viewkit::Element cookHeader() const;
    viewkit::Element statusCard() const;
    ShareUpdate shareUpdate_;
    std::string contact_;
};

class TakeDownSheet final : public viewkit::View {
  public:
    static constexpr double width = 460;

    TakeDownSheet(quendalkit::ShelfCard card, std::function<void()> done, std::shared_ptr<VennickController> venue)
        : card_(std::move(card)), done_(std::move(done)), controller{this, std::move(venue)} {}
    viewkit::Element body() const override;

  private:
    quendalkit::ShelfCard card_;
    std::function<void()> done_;

  public:
    viewkit::Observed<VennickController> controller;
    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss{this, viewkit::env::dismiss};
    viewkit::State<bool> busy{this, false};
    viewkit::State<std::optional<std::string>> failure{this, std::nullopt};
};

} // namespace vennickapp
