#pragma once
// Timing and retry constants of the display engine in one place: the wire layer's waits (from
// its C header), the transport the application makes, the registry's refresh delays and the
// auto matcher's pauses.

#include "CDDC/CDDCTiming.h"

#include <cstdint>

namespace displaycore::timing {

// Wire layer (DDC/CI over I2C).
inline constexpr std::uint32_t sendWaitMicros = CDDC_SEND_WAIT_US;
inline constexpr std::uint32_t retryWaitMicros = CDDC_RETRY_WAIT_US;
inline constexpr std::uint32_t defaultReadWaitMicros = CDDC_DEFAULT_READ_WAIT_US;

// The hardware transport the application makes.
inline constexpr std::uint32_t hardwareReadWaitMicros = 50'000;
inline constexpr std::int64_t hardwareReadAttempts = 4;

// Display registry.
inline constexpr double reconfigurationRefreshDelay = 0.6; // after a reconfiguration callback (not "begin")
inline constexpr double wakeRefreshDelay = 2.0;            // after the system woke
inline constexpr double sleepRefreshDelay = 0.0;           // after the system announced sleep

// Auto matcher.
inline constexpr double framePauseSeconds = 0.12; // between two frames of one measurement
inline constexpr double measureInset = 0.25;      // share of a region dropped on each side
inline constexpr double clippingPeak = 0.96;      // encoded channel mean counted as overexposed
inline constexpr double sameAreaOverlap = 0.3;    // larger overlap: both screens are one area

// Camera frame source.
inline constexpr double framePollSeconds = 0.05;
inline constexpr int framePollChecks = 60;

} // namespace displaycore::timing
