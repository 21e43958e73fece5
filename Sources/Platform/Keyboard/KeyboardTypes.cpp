#include "Platform/Keyboard/KeyboardTypes.h"

#include "Platform/Keyboard/KeyboardLayout.h"

#include <array>
#include <utility>

namespace platform::keyboard {

namespace {

// Keyboard types the simulated Mac knows: its own ANSI, ISO and JIS keyboards, and the
// classic desktop and portable types that report the same three arrangements.
constexpr std::array<std::pair<std::int16_t, std::uint32_t>, 12> kTypes{{
    {static_cast<std::int16_t>(kKeyboardTypeANSI), kKeyboardLayoutANSI},
    {static_cast<std::int16_t>(kKeyboardTypeISO), kKeyboardLayoutISO},
    {static_cast<std::int16_t>(kKeyboardTypeJIS), kKeyboardLayoutJIS},
    {16, kKeyboardLayoutANSI},
    {17, kKeyboardLayoutANSI},
    {18, kKeyboardLayoutISO},
    {30, kKeyboardLayoutJIS},
    {37, kKeyboardLayoutANSI},
    {38, kKeyboardLayoutISO},
    {39, kKeyboardLayoutJIS},
    {58, kKeyboardLayoutANSI},
    {59, kKeyboardLayoutISO},
}};

} // namespace

std::uint32_t keyboardLayoutType(std::int16_t keyboardType) {
    for (const auto& [type, layout] : kTypes)
        if (type == keyboardType) return layout;
    return kKeyboardLayoutUnknown;
}

} // namespace platform::keyboard
