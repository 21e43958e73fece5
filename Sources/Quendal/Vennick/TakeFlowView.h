#pragma once
// One take on screen: the loading and failure cards, or the step that belongs to the
// session's stage, and, in the main window only, the keep-count question as a sheet. The
// controller that holds the take is the session's own; whether this copy is in the main
// window or the drawer comes from the view environment.
//
//     make<TakeFlowView>(controller->take.get())

#include <memory>

#include "Quendal/Vennick/TakeSession.h"
#include "QuendalKit/Vennick/ShelfFit.h"
#include "ViewKit/View.h"

namespace vennickapp {

class TakeFlowView final : public viewkit::View {
  public:
    explicit TakeFlowView(std::shared_ptr<TakeSession> session);

    viewkit::Observed<TakeSession> s;
    viewkit::EnvironmentValue<bool> isMainWindow;

    viewkit::Element body() const override;

  private:
    viewkit::Element loading() const;
    viewkit::Element failed(const std::string& message) const;
};

// The first step of a take from the shelf or a file: what the setup is, whom it is from, the
// gear it was made for and what would go on.
class DetailStep final : public viewkit::View {
  public:
    explicit DetailStep(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}

    viewkit::Observed<TakeSession> s;

    // How often the preview of an own item that is not public yet asks the venue for its state.
    static constexpr double ownStateCheckSeconds = 5;

    viewkit::Element body() const override;

    // The line under the title: the cook, when it was updated (relative to `now`) and the
    // keep count; for a file, its name.
    static std::string byline(const TakeSession& s, quendalkit::Date now);
    // How this Mac fits each item of the setup's relevant gear, in order.
    static std::vector<quendalkit::ShelfRanking::GearFit> fits(const TakeSession& s,
                                                               const quendalkit::SharedSetup& setup);
};

// Closes the take: the controller's `take` goes to none.
void closeTake(const TakeSession& s);

} // namespace vennickapp
