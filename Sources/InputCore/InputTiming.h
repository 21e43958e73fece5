#pragma once
// Timing constants and queue labels of the input engine, in one place.

namespace inputcore::timing {

// The hold timer fires this long after a waiting key's deadline, so the tick finds it due.
inline constexpr double kHoldTimerSlack = 0.002; // seconds

inline constexpr const char* kTapThreadLabel = "gg.varn.quendal.input.tap";
inline constexpr const char* kTimerQueueLabel = "gg.varn.quendal.input.timer";

} // namespace inputcore::timing
