/*
 * Builds shortcuts from signed key codes and writes them as text, modifier symbols first and then
 * the key's name.
 */
#include "Shortcuts/Shortcut.h"

#include "Platform/Keyboard/InputSources.h"
#include "Shortcuts/KeyNames.h"

#include <limits>

namespace shortcuts {

std::optional<Shortcut> Shortcut::make(std::int64_t keyCode, std::uint32_t modifiers) {
    // Checked in 64 bits before the cast, which would turn -1 into 4294967295 and 4294967296 into
    // 0.
    if (keyCode < 0 || keyCode > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return Shortcut(static_cast<std::uint32_t>(keyCode), modifiers);
}

namespace {
std::string modifierPrefix(std::uint32_t m) {
    std::string out;
    // A mask of 768 (256 + 512) gives "⇧⌘".
    if (m & Shortcut::ctrl) out += "⌃";
    if (m & Shortcut::opt) out += "⌥";
    if (m & Shortcut::shift) out += "⇧";
    if (m & Shortcut::cmd) out += "⌘";
    return out;
}
} // namespace

std::string Shortcut::display(const platform::keyboard::InputSources& sources) const {
    return modifierPrefix(modifiers) + KeyNames::name(keyCode, sources);
}

} // namespace shortcuts
