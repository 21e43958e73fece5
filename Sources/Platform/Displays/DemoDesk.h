#pragma once
// The displays of the desk the app starts on and the tests share: the MacBook's built-in panel
// and an external 27-inch monitor on DisplayPort that speaks DDC/CI. Written as JSON so that
// tests can load variations of it the same way.

#include "Platform/Displays/DisplaySpec.h"
#include "Platform/Displays/SimulatedDisplays.h"

#include <memory>
#include <string_view>
#include <vector>

namespace platform::displays::demo {

inline constexpr std::uint32_t builtInID = 1;
inline constexpr std::uint32_t externalID = 2;
inline constexpr std::string_view builtInUUID = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
inline constexpr std::string_view externalUUID = "9C4B7D21-5E8A-4F3B-A1C6-2D7E9F0B4A18";

// Where the desk's monitors keep their settings, in the simulated Mac's folder
// (SimulatedDisplays::keepSettingsIn).
inline constexpr std::string_view settingsFileName = "monitors.json";

std::string_view deskJSON();
std::vector<DisplaySpec> deskDisplays();
DisplaySpec builtInDisplay();
DisplaySpec externalDisplay();
std::shared_ptr<SimulatedDisplays> makeDesk();

} // namespace platform::displays::demo
