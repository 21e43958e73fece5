#include "Quendal/Seams/SetAsideNote.h"

#include "ViewKit/ViewKit.h"

namespace seams {

using namespace viewkit;

Element setAsideNote(const std::string& what, const std::filesystem::path& kept, std::string_view wayBack,
                     std::function<void()> dismiss) {
    const Color bad = StatusChip::textColor(StatusChip::bad);
    const std::string name = kept.filename().string();
    return HStack(top, 8,
                  {
                      Image("exclamationmark.triangle.fill").foregroundStyle(bad),
                      VStack(leading, 2,
                             {
                                 Text("Norvane could not read " + what + ".")
                                     .font(Brand::subheadline)
                                     .fontWeight(FontWeight::semibold)
                                     .foregroundStyle(bad),
                                 Text("It was kept aside as “" + name +
                                      "” in Norvane’s data folder, and Norvane started without it. " +
                                      std::string(wayBack))
                                     .font(Brand::caption)
                                     .foregroundStyle(Color::secondary())
                                     .fixedSize(false, true),
                             }),
                      Spacer(),
                      Button(Image("xmark"),
                             [dismiss = std::move(dismiss)] {
                                 if (dismiss) dismiss();
                             })
                          .buttonStyle(BuiltinButtonStyle::plain)
                          .accessibilityLabel("Dismiss the note about " + what),
                  })
        .padding(10)
        .background(RoundedRectangle(10, true).fill(bad.opacity(0.08)));
}

Element setAsideNote(const std::string& what, runtime::Published<std::optional<std::filesystem::path>>& kept,
                     std::string_view wayBack) {
    const auto& file = kept.get();
    if (!file) return Empty();
    return setAsideNote(what, *file, wayBack, [&kept] { kept.set(std::nullopt); });
}

} // namespace seams
