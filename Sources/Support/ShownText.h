#pragma once
// Texts from an outside service (the sharing venue's replies) as a view may draw them. A reply
// holds someone else's words, of any length: every such text is cut to its bound here before a
// view measures or lays it out, so that no reply decides how long a window takes to build. Each
// bound is the longest text of its kind that the service's own rules let through, so a text
// within them shows whole. Each is also isolated (unicode::isolated): it may stand in a line
// with the app's own words without reordering them.

#include <cstddef>
#include <string>
#include <string_view>

#include "Support/Unicode.h"

namespace support::shown {

inline constexpr std::size_t titleBound = 60;     // a shared setup's title
inline constexpr std::size_t lineBound = 160;     // its one-line description
inline constexpr std::size_t noteBound = 200;     // an update's note
inline constexpr std::size_t nameBound = 80;      // a piece of gear's model, a cook's handle or rank
inline constexpr std::size_t sentenceBound = 400; // the service's own messages and reasons

inline std::string title(std::string_view text) { return unicode::isolated(unicode::shortened(text, titleBound)); }
inline std::string line(std::string_view text) { return unicode::isolated(unicode::shortened(text, lineBound)); }
inline std::string note(std::string_view text) { return unicode::isolated(unicode::shortened(text, noteBound)); }
inline std::string name(std::string_view text) { return unicode::isolated(unicode::shortened(text, nameBound)); }
inline std::string sentence(std::string_view text) {
    return unicode::isolated(unicode::shortened(text, sentenceBound));
}

} // namespace support::shown
