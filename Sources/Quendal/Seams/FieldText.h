#pragma once
// A text field that holds outside text (an imported name, a command, a shared setup's name) shows
// it as it will run: what draws nothing or reorders the text around it written "\u{…}", as the
// cards, alerts and notes show the same text, and read back into those characters as the person
// types, so that editing one part leaves the rest as it was.

#include "Support/Unicode.h"
#include "ViewKit/Binding.h"

#include <string>

namespace seams {

// `options.keepsLines` for a field of several lines; a backslash is never escaped here.
inline viewkit::Binding<std::string> asItRuns(const viewkit::Binding<std::string>& text,
                                              support::unicode::RevealOptions options = {}) {
    options.escapesBackslash = false;
    return text.map<std::string>([options](const std::string& t) { return support::unicode::revealed(t, options); },
                                 [](std::string t) { return support::unicode::restored(t); });
}

} // namespace seams
