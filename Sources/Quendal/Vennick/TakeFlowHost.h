#pragma once
// Shows the open take in place of a window's page: the take flow while the controller holds a
// take, else the page it is given. The main window and the drawer wrap their page area in it.

#include <memory>

#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class TakeFlowHost final : public viewkit::View {
  public:
    TakeFlowHost(std::shared_ptr<VennickController> controller, viewkit::Element page)
        : c(this, std::move(controller)), page_(std::move(page)) {}

    viewkit::Observed<VennickController> c;

    viewkit::Element body() const override;

  private:
    viewkit::Element page_;
};

}  // namespace vennickapp
