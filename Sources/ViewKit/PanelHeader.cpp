/*
 * Composes the header row from the stored options: a symbol tile, a title column, a spacer and the
 * trailing element.
 */
#include "ViewKit/PanelHeader.h"

#include "ViewKit/Brand.h"

namespace viewkit {

Element PanelHeader::body() const {
    // The frame comes before the background so that the gradient covers the whole tile, not just
    // the symbol's own bounds.
    Element tile = Image(o_.symbol)
                       .font(symbolFont)
                       .foregroundStyle(Color::white())
                       .frame(tileSize, tileSize)
                       .background(RoundedRectangle(tileCornerRadius, true)
                                       .fill(LinearGradient{{Brand::violet, Brand::violetDeep},
                                                            UnitPoint::topLeading(),
                                                            UnitPoint::bottomTrailing()}))
                       .accessibilityHidden(true);
    // Without a subtitle, Empty() takes its place in the list; a subtitle set to "" still makes a
    // Text.
    Element titles =
        VStack(leading, 2,
               {
                   Text(o_.title).font(titleFont).accessibilityHeader(),
                   o_.subtitle ? Text(*o_.subtitle).font(subtitleFont).foregroundStyle(Color::secondary()) : Empty(),
               });
    return HStack(center, spacing, {tile, titles, Spacer(), o_.trailing});
}

} // namespace viewkit
