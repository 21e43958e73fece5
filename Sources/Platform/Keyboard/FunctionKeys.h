#pragma once
// The function keys of the Mac keyboard: their virtual key codes and names, F1 to F20 in order.

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::keyboard {

struct FunctionKey {
    std::uint16_t code;
    std::string_view name; // "F1"
};

inline constexpr std::array<FunctionKey, 20> functionKeys{{
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
    {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
}};

} // namespace platform::keyboard
