/*
 * Builds the caption element from the stored text and the class's constants.
 */
#include "ViewKit/SectionLabel.h"

#include "ViewKit/Views.h"

namespace viewkit {

Element SectionLabel::body() const {
    return Text(text_).textCase(TextCase::uppercase).font(font).tracking(tracking).foregroundStyle(Color::secondary());
}

} // namespace viewkit
