#pragma once
// Time that keeps counting while the machine sleeps, for deadlines that must pass on time even
// across a suspend (the monotonic clock that timers use stops while suspended).
//
//   co_await runtime::sleepThroughSuspend(runtime::seconds(8));   // 8 s of boot time
//
// In a TestRuntime boot time is the manual clock's uptime, so virtual time moves it.

#include <cstdint>

#include "Runtime/Clock.h"
#include "Runtime/Task.h"

namespace runtime {

// Nanoseconds since boot, counting suspended time (CLOCK_BOOTTIME); the manual clock's uptime
// while a TestRuntime is installed.
std::uint64_t bootNanos();

// Sleeps until `d` of boot time has passed. It wakes at least once a second to look at the boot
// clock, so a suspend does not push the end back. Throws CancelledError when the task is
// cancelled, like sleepFor.
Task<> sleepThroughSuspend(Duration d);

} // namespace runtime
