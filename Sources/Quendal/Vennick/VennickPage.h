#pragma once
// The venue page: the shelf of setups other people shared, ranked by the gear on this Mac,
// with its tabs, kind filter and search; the user's own shared setups; and, in place of both,
// an open take or a shared-setup file that was not opened. Everything it shows is the venue
// controller's published state; every control is a call on it.

#include <memory>
#include <string>
#include <string_view>

#include "Quendal/Vennick/MySharedSetups.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class VennickView final : public viewkit::View {
  public:
    struct Options {
        MineView::ShareUpdate shareUpdate; // none: own items offer no "Share the update"
        std::string contact;               // where to write when sharing was closed in error
    };

    explicit VennickView(std::shared_ptr<VennickController> venue, Options options = {})
        : controller{this, std::move(venue)}, options_(std::move(options)) {}
    viewkit::Element body() const override;

    viewkit::Observed<VennickController> controller;

    static constexpr std::string_view subtitle = "Setups other people shared, fitted to your gear";
    static constexpr std::string_view gearNote =
        "Ranked here on this Mac by the gear you have connected. The shelf is never told what it is.";
    static constexpr std::string_view noGearNote =
        "No external gear found, so everything is shown in the shelf’s order.";
    static constexpr std::string_view othersNote =
        "These fit nothing you have connected right now. They are still here to look at.";
    static constexpr std::string_view footer =
        "Taking a vennick puts someone else’s setup on your Mac, fitted to your gear; you review every change before anything happens, and one button puts everything back.";
    // Counted height of a shelf card before it is measured (rows are built as they come near).
    static constexpr double cardEstimate = 112;

  private:
    viewkit::Element header() const;
    viewkit::Element shelf() const;
    viewkit::Element kindPicker() const;
    viewkit::Element searchRow() const;
    viewkit::Element list() const;
    viewkit::Element emptyState() const;
    viewkit::Element failureCard(const quendalkit::ShelfFailure& failure) const;

    Options options_;
};

} // namespace vennickapp
