#pragma once
// The short name shown for a key: a fixed name for the special keys (arrows, Return, F1, ...),
// otherwise what the key types on the user's ASCII-capable keyboard layout, upper-cased, and
// "Key <code>" when neither gives a name.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::keyboard {
class InputSources;
}

namespace shortcuts::KeyNames {

// Names from the layouts of `sources`.
std::string name(std::uint32_t keyCode, const platform::keyboard::InputSources& sources);

// The fixed name of a special key; empty for other keys.
std::string_view specialName(std::uint32_t keyCode);
// How many special keys have fixed names.
std::size_t specialCount();

} // namespace shortcuts::KeyNames
