#pragma once
// A small status capsule: a 6-point dot and the text (system font, 13 points, medium,
// rounded) 5 points apart, in the tone's colour, padded 8 points left and right and 3 above
// and below, on the tone's colour at 0.12.

#include <cstdint>
#include <string>

#include "ViewKit/View.h"

namespace viewkit {

class StatusChip final : public View {
  public:
    enum Tone : std::uint8_t { good, warn, bad, neutral };

    StatusChip(std::string text, Tone tone) : text_(std::move(text)), tone_(tone) {}
    Element body() const override;

    // The tone's text colour: good 0x0F7D37 / 0x4ADE80, warn 0x9A5B00 / 0xF2B450,
    // bad 0xD0222F / 0xFF7A84 (light / dark), neutral the secondary colour.
    static Color textColor(Tone tone);
    static const char* toneName(Tone tone);

    static inline const Font font = Font::system(13, FontWeight::medium, FontDesign::rounded);
    static constexpr double dotSize = 6;
    static constexpr double spacing = 5;
    static constexpr double horizontalPadding = 8;
    static constexpr double verticalPadding = 3;
    static constexpr double fillOpacity = 0.12;

    const std::string& text() const { return text_; }
    Tone tone() const { return tone_; }

  private:
    std::string text_;
    Tone tone_;
};

} // namespace viewkit
