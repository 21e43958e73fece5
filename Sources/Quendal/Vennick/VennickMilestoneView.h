#pragma once
// The milestone card: the burger with the layer or pickle the milestone brings falling in, its
// title and a line of detail. It lands with a spring, holds, and folds up towards its top edge
// just before the controller removes it; with reduced motion it shows still and whole. It
// takes no clicks and speaks through an announcement. The main window gives every milestone a
// fresh card (keyed by the milestone's id).

#include "QuendalKit/Vennick/Milestones.h"
#include "Runtime/Task.h"
#include "ViewKit/Animation.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/View.h"

namespace vennickapp {

class VennickMilestoneView final : public viewkit::View {
  public:
    explicit VennickMilestoneView(quendalkit::VennickMilestone milestone) : milestone_(std::move(milestone)) {}
    viewkit::Element body() const override;

    viewkit::EnvironmentValue<bool> reduceMotion{this, viewkit::env::reduceMotion};
    viewkit::State<bool> landed{this, true};
    viewkit::State<bool> folded{this, false};
    viewkit::State<bool> motionOff{this, false}; // reduce motion as last seen, for the timeline
    viewkit::Environment<viewkit::Presenter> presenter{this};

    // The timeline's times, in seconds from the card's appearance.
    static constexpr double prepare = 0.03;
    static constexpr double foldLead = 0.24; // slept from the landing: duration less this
    static constexpr double foldDuration = 0.2;
    static constexpr double dampingFraction = 0.68;
    static double springResponse(const quendalkit::VennickMilestone& m);
    // The card as folded: 0.86 across and 0.2 down, towards its top centre.
    static constexpr double foldedScaleX = 0.86, foldedScaleY = 0.2;
    static constexpr double topSpace = 76; // from the top of the page area, in the main window

    const quendalkit::VennickMilestone& milestone() const { return milestone_; }

  private:
    runtime::Task<void> timeline() const;
    quendalkit::VennickMilestone milestone_;
};

} // namespace vennickapp
