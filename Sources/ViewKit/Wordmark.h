#pragma once
// The product word mark: "Norvane" in the rounded system font, bold, at `size` points, in the
// brand's accent text colour.

#include "ViewKit/View.h"

namespace viewkit {

class Wordmark final : public View {
  public:
    explicit Wordmark(double size) : size_(size) {}
    Element body() const override;
    static constexpr const char* text = "Norvane";

  private:
    double size_;
};

} // namespace viewkit
