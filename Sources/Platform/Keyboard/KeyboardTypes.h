#pragma once
// Physical key arrangements of the simulated Mac's keyboard types: which hardware keyboard
// type numbers are ANSI, ISO or JIS keyboards, as the platform's layout-type query answers.

#include <cstdint>

namespace platform::keyboard {

// Layout types, four characters packed big-endian.
inline constexpr std::uint32_t kKeyboardLayoutANSI = 0x414E5349;    // 'ANSI'
inline constexpr std::uint32_t kKeyboardLayoutISO = 0x49534F20;     // 'ISO '
inline constexpr std::uint32_t kKeyboardLayoutJIS = 0x4A495320;     // 'JIS '
inline constexpr std::uint32_t kKeyboardLayoutUnknown = 0x3F3F3F3F; // '????'

// The Japanese keyboard type beside the ANSI (40) and ISO (41) ones of KeyboardLayout.h.
inline constexpr std::uint32_t kKeyboardTypeJIS = 42;

// The arrangement of a hardware keyboard type; kKeyboardLayoutUnknown for a type the system
// does not classify.
std::uint32_t keyboardLayoutType(std::int16_t keyboardType);

} // namespace platform::keyboard
