#pragma once
// The Logitech hub's timing: its scan timer, the request timeouts and the stop wait. None of
// the requests is retried; a failed one is only asked again when a later scan comes to it.

#include "Runtime/Clock.h"

#include <chrono>

namespace logitechcore::HubTiming {

inline constexpr runtime::Duration firstScan = std::chrono::milliseconds(100);
inline constexpr runtime::Duration scanInterval = std::chrono::seconds(5);
inline constexpr runtime::Duration stopWait = std::chrono::milliseconds(1500);

inline constexpr runtime::Duration ping = std::chrono::milliseconds(250);
inline constexpr runtime::Duration featureLookup = std::chrono::milliseconds(400);
inline constexpr runtime::Duration request = std::chrono::milliseconds(800); // name, controls, divert, release
inline constexpr runtime::Duration resetWhileProbing = std::chrono::milliseconds(250);

} // namespace logitechcore::HubTiming
