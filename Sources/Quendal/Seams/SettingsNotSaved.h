#pragma once
// The line a feature page shows while its own settings file could not be written: the change
// is live, but the next start reads the settings from before.

#include <optional>
#include <string>

#include "Support/WriteFailure.h"
#include "ViewKit/Element.h"

namespace seams {

// `what` names the settings, as in "the audio settings". With the write's `cause` the second line
// says it in words; without one (or when the app may not write there) it points at the data folder.
viewkit::Element settingsNotSaved(const std::string& what,
                                  const std::optional<support::WriteFailure>& cause = std::nullopt);

// A problem a page states in the warning colour: a headline, a line under it, and `trailing`
// (a dismiss button, say) at the end of the row.
viewkit::Element problemNote(const std::string& headline, const std::string& detail,
                             std::optional<viewkit::Element> trailing = std::nullopt);

// The second line: what the change means for the next start, and why it was not saved.
std::string settingsNotSavedReason(const std::string& what, const std::optional<support::WriteFailure>& cause);

} // namespace seams
