#pragma once
// A keyboard input source as the simulated Mac lists it, for the typing-language tests.

#include "Platform/Keyboard/InputSources.h"

#include <optional>
#include <string>
#include <utility>

namespace recipestest {

inline platform::keyboard::InputSource source(std::string id, std::string name, bool enabled = true,
                                              bool selectable = true, bool enableCapable = true) {
    platform::keyboard::InputSource s{std::move(id), std::move(name), true, selectable, std::nullopt};
    s.enabled = enabled;
    s.enableCapable = enableCapable;
    return s;
}

} // namespace recipestest
