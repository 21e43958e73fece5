#include "Quendal/Seams/SettingsNotSaved.h"

#include "ViewKit/ViewKit.h"

namespace seams {

using namespace viewkit;

std::string settingsNotSavedReason(const std::string& what, const std::optional<support::WriteFailure>& cause) {
    if (!cause || cause->cause == support::WriteFailure::Cause::noAccess)
        return "Your change works now, but Norvane starts with the settings from before until it can write to its data folder.";
    return "Your change works now, but Norvane starts with the settings from before. " +
           support::describe(*cause, what);
}

Element settingsNotSaved(const std::string& what, const std::optional<support::WriteFailure>& cause) {
    const Color bad = StatusChip::textColor(StatusChip::bad);
    return HStack(top, 8,
                  {
                      Image("exclamationmark.triangle.fill").foregroundStyle(bad),
                      VStack(leading, 2,
                             {
                                 Text("Could not save " + what + ".")
                                     .font(Brand::subheadline)
                                     .fontWeight(FontWeight::semibold)
                                     .foregroundStyle(bad),
                                 Text(settingsNotSavedReason(what, cause))
                                     .font(Brand::caption)
                                     .foregroundStyle(Color::secondary())
                                     .fixedSize(false, true),
                             }),
                  })
        .padding(10)
        .background(RoundedRectangle(10, true).fill(bad.opacity(0.08)))
        .accessibilityElement(Semantics::Children::combine);
}

} // namespace seams
