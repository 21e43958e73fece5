#pragma once
// The page of a shared-setup file that was not opened: which file, why, the first five limit
// lines it broke (and how many more), and that nothing on this Mac changed. "OK" closes it.

#include <memory>

#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/View.h"

namespace vennickapp {

class FileProblemView final : public viewkit::View {
  public:
    FileProblemView(VennickController::FileProblem problem, std::shared_ptr<VennickController> venue)
        : problem_(std::move(problem)), controller{this, std::move(venue)} {}
    viewkit::Element body() const override;

    static constexpr std::size_t shownLines = 5;

  private:
    VennickController::FileProblem problem_;

  public:
    viewkit::Observed<VennickController> controller;
};

} // namespace vennickapp
