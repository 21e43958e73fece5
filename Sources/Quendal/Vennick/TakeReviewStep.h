#pragma once
// What taking the setup will change, with a switch per line, and the buttons that take it;
// for an update, whether to take the new version or keep the copy there is.

#include <memory>

#include "Quendal/Vennick/TakeSession.h"
#include "ViewKit/View.h"

namespace vennickapp {

class ReviewStep final : public viewkit::View {
  public:
    explicit ReviewStep(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}
    viewkit::Observed<TakeSession> s;
    viewkit::Element body() const override;

    // The take button's title for a source that is not an update.
    static std::string takeTitle(const TakeSession& s);
    // Whether the setup is one section from the shelf (it goes to a recipe of the person's choice).
    static bool isShelfSection(const TakeSession& s);

  private:
    viewkit::Element buttons() const;
};

} // namespace vennickapp
