/*
 * Maps a tone to its colour and name, and builds the chip from them. body() asks for the colour
 * once and uses it for the dot, the text and, at low opacity, the capsule behind, so the parts
 * cannot drift apart.
 */
#include "ViewKit/StatusChip.h"

#include "ViewKit/Views.h"

namespace viewkit {

Color StatusChip::textColor(Tone tone) {
    switch (tone) {
    case good: return Color::dynamic(0x0F7D37, 0x4ADE80);
    case warn: return Color::dynamic(0x9A5B00, 0xF2B450);
    case bad: return Color::dynamic(0xD0222F, 0xFF7A84);
    case neutral: return Color::secondary();
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return Color::secondary();
}

const char* StatusChip::toneName(Tone tone) {
    switch (tone) {
    case good: return "good";
    case warn: return "warn";
    case bad: return "bad";
    case neutral: return "neutral";
    }
    return "?";
}

Element StatusChip::body() const {
    const Color c = textColor(tone_);
    return HStack(center, spacing,
                  {
                      Circle().fill(c).frame(dotSize, dotSize),
                      Text(text_).font(font),
                  })
        .foregroundStyle(c)
        .padding(EdgeInsets{verticalPadding, horizontalPadding, verticalPadding, horizontalPadding})
        .background(Capsule(true).fill(c.opacity(fillOpacity)));
}

} // namespace viewkit
