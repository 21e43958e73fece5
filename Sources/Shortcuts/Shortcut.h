#pragma once
// A keyboard shortcut: a virtual key code (the hardware key, whatever the layout) and a
// modifier mask in the Carbon layout. Window actions, the clipboard picker's hot key and the
// recorder fields store and show shortcuts in this form.

#include "Support/Coding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::keyboard {
class InputSources;
}

namespace shortcuts {

struct Shortcut {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0; // other bits than the four below are kept and compared, not shown

    static constexpr std::uint32_t cmd = 256;   // bit 8
    static constexpr std::uint32_t shift = 512; // bit 9
    static constexpr std::uint32_t opt = 2048;  // bit 11
    static constexpr std::uint32_t ctrl = 4096; // bit 12

    constexpr Shortcut() = default;
    constexpr Shortcut(std::uint32_t keyCode, std::uint32_t modifiers) : keyCode(keyCode), modifiers(modifiers) {}

    // A shortcut from a key code given as a signed number; absent unless it fits in 32 unsigned bits.
    static std::optional<Shortcut> make(std::int64_t keyCode, std::uint32_t modifiers);

    // "⌃⌥⇧⌘" for the modifiers held, in that order, then the key's name from the layouts of
    // `sources`; no separators.
    std::string display(const platform::keyboard::InputSources& sources) const;

    bool operator==(const Shortcut&) const = default;
};

} // namespace shortcuts

// The hash combines the key code, then the modifiers.
template <> struct std::hash<shortcuts::Shortcut> {
    std::size_t operator()(const shortcuts::Shortcut& s) const noexcept {
        std::size_t h = std::hash<std::uint32_t>{}(s.keyCode);
        h ^= std::hash<std::uint32_t>{}(s.modifiers) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// JSON: {"keyCode": n, "modifiers": n}; both keys required, each an unsigned 32-bit whole number.
template <> struct support::Record<shortcuts::Shortcut> {
    using T = shortcuts::Shortcut;
    static constexpr auto fields =
        std::make_tuple(required("keyCode", &T::keyCode), required("modifiers", &T::modifiers));
};
