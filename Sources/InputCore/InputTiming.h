#pragma once
// Timing constants and queue labels of the input engine, in one place.

namespace inputcore::timing {

// The hold timer fires this long after a waiting key's deadline, so the tick finds it due.
inline constexpr double kHoldTimerSlack = 0.002; // seconds

// The longest the hold timer waits at once. A hold time from a stored rule can be any 64-bit
// number of milliseconds; a timer that fires early finds nothing due and waits again.
inline constexpr double kLongestTimerWait = 86400.0; // seconds

inline constexpr const char* kTapThreadLabel = "gg.varn.quendal.input.tap";
inline constexpr const char* kTimerQueueLabel = "gg.varn.quendal.input.timer";

} // namespace inputcore::timing
