#pragma once
// The application's design tokens: text styles and brand colours. Pages add bold, medium
// weight, monospaced or monospaced digits on top where they need them.

#include "ViewKit/Color.h"
#include "ViewKit/Font.h"

namespace viewkit {

struct Brand {
    // Text styles, all the system font with the default design.
    static inline const Font caption2 = Font::system(12);
    static inline const Font caption = Font::system(13);
    static inline const Font subheadline = Font::system(14);
    static inline const Font callout = Font::system(14.5);
    static inline const Font body = Font::system(15);
    static inline const Font headline = Font::system(15, FontWeight::semibold);
    static inline const Font title3 = Font::system(17, FontWeight::semibold);

    // The brand colour, sRGB (91, 43, 216).
    static inline const Color violet = Color::rgb255(91, 43, 216);
    // The bright violet, sRGB (124, 77, 255).
    static inline const Color violetBright = Color::rgb255(124, 77, 255);
    // The darker end of the header tile's gradient.
    static inline const Color violetDeep = Color::rgb255(63, 29, 170);
    // The accent colour for text and symbols: 0x5B2BD8 in the light appearance, 0xA98BFF in the dark.
    static inline const Color accentText = Color::dynamic(0x5B2BD8, 0xA98BFF);
};

} // namespace viewkit
