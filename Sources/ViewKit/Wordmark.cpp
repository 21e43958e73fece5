/*
 * Builds the word mark as a single text element sized by the value given at construction.
 */
#include "ViewKit/Wordmark.h"

#include "ViewKit/Brand.h"
#include "ViewKit/Views.h"

namespace viewkit {

Element Wordmark::body() const {
    return Text(text)
        .font(Font::system(size_, FontWeight::bold, FontDesign::rounded))
        .foregroundStyle(Brand::accentText);
}

} // namespace viewkit
