/*
 * Words a failed settings write and lays it out as a warning row. settingsNotSaved() takes its
 * second line from settingsNotSavedReason() and hands both lines to problemNote(), the layout that
 * setAsideNote() uses too.
 */
#include "Quendal/Seams/SettingsNotSaved.h"

#include "ViewKit/ViewKit.h"

namespace seams {

using namespace viewkit;

std::string settingsNotSavedReason(const std::string& what, const std::optional<support::WriteFailure>& cause) {
    // The test for a missing cause comes first, so that `cause` is dereferenced only when it holds
    // a value, here and in the last return. No cause and noAccess share the sentence about the
    // data folder; any other cause adds its own description.
    if (!cause || cause->cause == support::WriteFailure::Cause::noAccess)
        return "Your change works now, but Norvane starts with the settings from before until it can write to its data folder.";
    return "Your change works now, but Norvane starts with the settings from before. " +
           support::describe(*cause, what);
}

Element problemNote(const std::string& headline, const std::string& detail, std::optional<Element> trailing) {
    const Color bad = StatusChip::textColor(StatusChip::bad);
    std::vector<Element> row{
        Image("exclamationmark.triangle.fill").foregroundStyle(bad),
        VStack(leading, 2,
               {
                   Text(headline).font(Brand::subheadline).fontWeight(FontWeight::semibold).foregroundStyle(bad),
                   Text(detail).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true),
               }),
    };
    // The spacer is added only together with `trailing`, so a plain note's row holds just the icon
    // and the two lines of text.
    if (trailing) {
        row.push_back(Spacer());
        row.push_back(std::move(*trailing));
    }
    return HStack(top, 8, std::move(row)).padding(10).background(RoundedRectangle(10, true).fill(bad.opacity(0.08)));
}

Element settingsNotSaved(const std::string& what, const std::optional<support::WriteFailure>& cause) {
    // Headline and reason are combined into one accessibility element here and not in
    // problemNote(), whose row may hold a button with a label of its own.
    return problemNote("Could not save " + what + ".", settingsNotSavedReason(what, cause))
        .accessibilityElement(Semantics::Children::combine);
}

} // namespace seams
