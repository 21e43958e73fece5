/*
 * Gives each key arrangement its title and maps a hardware keyboard type to an arrangement through
 * the platform's own lookup.
 */
#include "InputCore/KeyboardLayout.h"

#include "Platform/Keyboard/KeyboardTypes.h"

namespace inputcore::keyboardLayout {

std::string_view title(KeyboardLayout layout) {
    switch (layout) {
    case KeyboardLayout::ansi: return "ANSI (US)";
    case KeyboardLayout::iso: return "ISO (European)";
    case KeyboardLayout::jis: return "JIS (Japanese)";
    }
    // Reached only by a value outside the enumeration, which gets an empty title.
    return {};
}

std::optional<KeyboardLayout> fromKeyboardType(std::int64_t keyboardType) {
    namespace kb = platform::keyboard;
    // Keeps the low 16 bits and reads them as signed: 0x1002A becomes 42, and 0xFFFF becomes -1.
    const auto type = static_cast<std::int16_t>(static_cast<std::uint16_t>(keyboardType & 0xFFFF));
    switch (kb::keyboardLayoutType(type)) {
    case kb::kKeyboardLayoutANSI: return KeyboardLayout::ansi;
    case kb::kKeyboardLayoutISO: return KeyboardLayout::iso;
    case kb::kKeyboardLayoutJIS: return KeyboardLayout::jis;
    default: return std::nullopt;
    }
}

} // namespace inputcore::keyboardLayout
