#pragma once
// The view of an open take: what the shelf page shows in place of everything else while the
// venue controller's `take` is set. This one names the setup and lets the person close it;
// the steps of the take come in its place.

#include <memory>

#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class TakeFlowView final : public viewkit::View {
  public:
    explicit TakeFlowView(std::shared_ptr<TakeSession> session);

    viewkit::Observed<TakeSession> s;
    viewkit::Environment<VennickController> venue{this};

    viewkit::Element body() const override;
};

}  // namespace vennickapp
