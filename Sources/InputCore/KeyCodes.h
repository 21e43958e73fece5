#pragma once
// The key that types a character in the keyboard layout selected now, so a shortcut such as
// ⌘C reaches the right key on any layout.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::keyboard {
class InputSources;
}

namespace inputcore::KeyCodes {

// The lowest virtual key code (0-127) whose key types `character` (one user-perceived
// character, UTF-8) with the command key held, letters compared in lower case; absent when no
// key types it alone, or the current layout of `sources` cannot be read.
std::optional<std::int64_t> exactCode(std::string_view character, const platform::keyboard::InputSources& sources);

// exactCode, else `fallback`.
std::int64_t code(std::string_view character, std::int64_t fallback, const platform::keyboard::InputSources& sources);

} // namespace inputcore::KeyCodes
