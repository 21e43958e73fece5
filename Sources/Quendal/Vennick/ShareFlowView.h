#pragma once
// The share sheet: what goes in, the describe step, sending and the result, all read from the
// open share session; every button calls the session or clears the controller's `sharing`,
// which closes the sheet. ShareFlowPresenter presents it on the main window while the venue
// controller holds a session.

#include <memory>
#include <string>

#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/TakeFlowSteps.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class ShareFlowView final : public viewkit::View {
  public:
    static constexpr double width = 560;
    static constexpr double height = 640;

    ShareFlowView(std::shared_ptr<ShareSession> session, std::shared_ptr<VennickController> venue)
        : s(this, std::move(session)), c(this, std::move(venue)) {}

    viewkit::Observed<ShareSession> s;
    viewkit::Observed<VennickController> c;
    viewkit::State<bool> showLeftOut{this, false};
    // The recipe pages' "Cookin'" label, handed in by the shell, for the sending step.
    viewkit::EnvironmentValue<CookinLabelBuilder> cookinLabel{this, cookinLabelKey};

    viewkit::Element body() const override;

    // The closed-before-start message; empty when the flow may start.
    std::string closedBeforeStart() const;
    // The line under a part's title counting what it leaves out: "1 thing …", "3 things …".
    static std::string leftCountText(std::size_t count);
    // The check card's sentence, with the venue's reason when it gave one.
    static std::string checkingText(const std::optional<std::string>& reason);

  private:
    viewkit::Element content() const;
    viewkit::Element goes() const;
    viewkit::Element partRow(const ShareSession::PartRow& row) const;
    viewkit::Element describe() const;
    viewkit::Element handleBlock() const;
    viewkit::Element result() const;
    viewkit::Element resultCard(const quendalkit::ShareOutcome& outcome) const;
    void close() const;
    void seePreview() const;
    void showMine() const;
};

// An invisible view in the main window that presents the share sheet for the controller's open
// session; closing the sheet by any other way clears `sharing` too.
class ShareFlowPresenter final : public viewkit::View {
  public:
    explicit ShareFlowPresenter(std::shared_ptr<VennickController> venue) : c(this, std::move(venue)) {}
    viewkit::Observed<VennickController> c;
    viewkit::Element body() const override;
};

} // namespace vennickapp
