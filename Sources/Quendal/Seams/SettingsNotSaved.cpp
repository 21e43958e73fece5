#include "Quendal/Seams/SettingsNotSaved.h"

#include "ViewKit/ViewKit.h"

namespace seams {

using namespace viewkit;

Element settingsNotSaved(const std::string& what) {
    const Color bad = StatusChip::textColor(StatusChip::bad);
    return HStack(
               top, 8,
               {
                   Image("exclamationmark.triangle.fill").foregroundStyle(bad),
                   VStack(
                       leading, 2,
                       {
                           Text("Could not save " + what + ".")
                               .font(Brand::subheadline)
                               .fontWeight(FontWeight::semibold)
                               .foregroundStyle(bad),
                           Text(
                               "Your change works now, but Norvane starts with the settings from before until it can write to its data folder.")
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
