#pragma once
// The small caption that opens a section: the text upper-cased, rounded system font at 12
// points, semibold, letter spacing 0.9, in the secondary colour.

#include <string>

#include "ViewKit/View.h"

namespace viewkit {

class SectionLabel final : public View {
  public:
    explicit SectionLabel(std::string text) : text_(std::move(text)) {}
    Element body() const override;
    const std::string& text() const { return text_; }

    static inline const Font font = Font::system(12, FontWeight::semibold, FontDesign::rounded);
    static constexpr double tracking = 0.9;

  private:
    std::string text_;
};

} // namespace viewkit
