/*
 * Builds the note about a file moved aside as a problemNote with a dismiss button at its end. The
 * overload for a published path shows that same note while a path is held, and its dismissal
 * clears the path, so the next call gives an empty element.
 */
#include "Quendal/Seams/SetAsideNote.h"

#include "Quendal/Seams/SettingsNotSaved.h"
#include "ViewKit/ViewKit.h"

namespace seams {

using namespace viewkit;

Element setAsideNote(const std::string& what, const std::filesystem::path& kept, std::string_view wayBack,
                     std::function<void()> dismiss) {
    return problemNote("Norvane could not read " + what + ".",
                       "It was kept aside as “" + kept.filename().string() +
                           "” in Norvane’s data folder, and Norvane started without it. " + std::string(wayBack),
                       Button(Image("xmark"),
                              [dismiss = std::move(dismiss)] {
                                  // An empty std::function throws when called, so a note made
                                  // without a handler has a button that does nothing.
                                  if (dismiss) dismiss();
                              })
                           .buttonStyle(BuiltinButtonStyle::plain)
                           .accessibilityLabel("Dismiss the note about " + what));
}

Element setAsideNote(const std::string& what, runtime::Published<std::optional<std::filesystem::path>>& kept,
                     std::string_view wayBack) {
    const auto& file = kept.get();
    if (!file) return Empty();
    // The handler holds `kept` by reference, so the published value must outlive the element
    // returned here.
    return setAsideNote(what, *file, wayBack, [&kept] { kept.set(std::nullopt); });
}

} // namespace seams
