#pragma once
// The line a feature page shows while its own settings file could not be written: the change
// is live, but the next start reads the settings from before.

#include <string>

#include "ViewKit/Element.h"

namespace seams {

// `what` names the settings, as in "the audio settings".
viewkit::Element settingsNotSaved(const std::string& what);

} // namespace seams
