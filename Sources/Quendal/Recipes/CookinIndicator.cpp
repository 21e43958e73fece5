/*
 * Draws the busy dot and the labelled row around it. One flag, on, drives both the dot's opacity
 * and its scale, so setting it once on appearance is enough to start the whole pulse.
 */
#include "Quendal/Recipes/CookinIndicator.h"

#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;

Element CookinIndicator::body() const {
    return Circle()
        .fill(Brand::violetBright)
        .frame(size, size)
        .opacity(*on ? 1.0 : dimOpacity)
        .scaleEffect(*on ? 1.0 : smallScale)
        .onAppear([self = *this] {
            // With reduced motion the flag flips outside any animation, so the dot stays steady;
            // otherwise opacity swings between 0.4 and 1.0, 0.6 seconds each way.
            if (*self.reduceMotion) self.on.set(true);
            else withAnimation(Animation::easeInOut(pulseSeconds).repeatForever(true), [self] { self.on.set(true); });
        });
}

// Replaces the row's ignored children for assistive technology: a detail of "Soup" gives "Cookin'.
// Soup".
std::string CookinLabel::spokenLabel(const std::optional<std::string>& detail) {
    return detail ? "Cookin'. " + *detail : std::string("Cookin'");
}

Element CookinLabel::body() const {
    return HStack(
               center, 8,
               {
                   make<CookinIndicator>(),
                   Text(word)
                       .font(Font::system(14, FontWeight::semibold, FontDesign::rounded))
                       .foregroundStyle(Brand::accentText),
                   detail_
                       ? Element(Text(*detail_).font(Brand::caption).foregroundStyle(Color::secondary()).lineLimit(1))
                       : Empty(),
               })
        .accessibilityElement(Semantics::Children::ignore)
        .accessibilityLabel(spokenLabel(detail_));
}

} // namespace recipesapp
