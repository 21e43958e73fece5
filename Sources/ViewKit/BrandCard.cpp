/*
 * Builds the card by chaining modifiers; padding and width come first, so the fill and outline
 * cover the padded, widened column.
 */
#include "ViewKit/BrandCard.h"

namespace viewkit {

Element BrandCard::body() const {
    return VStack(leading, spacing, content_)
        .padding(padding)
        .maxWidth(Alignment::leading())
        .background(RoundedRectangle(cornerRadius, true).fill(Color::primary().opacity(fillOpacity)))
        .overlay(RoundedRectangle(cornerRadius, true).strokeBorder(Color::primary().opacity(strokeOpacity), lineWidth));
}

} // namespace viewkit
