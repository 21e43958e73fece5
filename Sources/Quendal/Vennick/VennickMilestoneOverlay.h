#pragma once
// Over the main window's page area: the card of the milestone the venue controller shows, top
// centred, a fresh card for every milestone, gone when the controller clears it. Clicks pass
// through to the page.

#include <memory>

#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class VennickMilestoneOverlay final : public viewkit::View {
  public:
    explicit VennickMilestoneOverlay(std::shared_ptr<VennickController> venue) : controller{this, std::move(venue)} {}
    viewkit::Element body() const override;
    viewkit::Observed<VennickController> controller;
};

} // namespace vennickapp
