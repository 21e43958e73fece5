#pragma once
// The three physical key arrangements (ANSI, ISO, JIS) that rules can be limited to, and the
// arrangement of a hardware keyboard type. JSON: the raw value, "ansi", "iso" or "jis".

#include "Support/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace inputcore {

enum class KeyboardLayout : std::uint8_t { ansi, iso, jis };

namespace keyboardLayout {
inline constexpr std::array<KeyboardLayout, 3> allCases{KeyboardLayout::ansi, KeyboardLayout::iso, KeyboardLayout::jis};
// "ANSI (US)", "ISO (European)", "JIS (Japanese)".
std::string_view title(KeyboardLayout layout);
// The arrangement the system reports for a keyboard type (its low 16 bits, signed); absent
// when it reports none of the three.
std::optional<KeyboardLayout> fromKeyboardType(std::int64_t keyboardType);
} // namespace keyboardLayout

} // namespace inputcore

template <> struct support::EnumStrings<inputcore::KeyboardLayout> {
    static constexpr std::array<std::pair<inputcore::KeyboardLayout, std::string_view>, 3> values{{
        {inputcore::KeyboardLayout::ansi, "ansi"},
        {inputcore::KeyboardLayout::iso, "iso"},
        {inputcore::KeyboardLayout::jis, "jis"},
    }};
};
