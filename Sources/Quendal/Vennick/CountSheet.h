#pragma once
// The keep-count question, asked once before the first take from the shelf or of an update:
// may the shelf count what this person keeps? "No thanks" and "Yes, count mine" (Return) both
// store the answer and let the take go on; nothing else closes the sheet.

#include <memory>

#include "Quendal/Vennick/TakeSession.h"
#include "ViewKit/View.h"

namespace vennickapp {

class CountSheet final : public viewkit::View {
  public:
    static constexpr double width = 480;

    explicit CountSheet(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}

    viewkit::Observed<TakeSession> s;

    viewkit::Element body() const override;
};

} // namespace vennickapp
