/*
 * Reads boot time and builds a long sleep from short timer waits, measuring afresh after each one.
 */
#include "Runtime/BootClock.h"

#include <algorithm>
#include <ctime>

#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

namespace runtime {

std::uint64_t bootNanos() {
    if (dynamic_cast<TestRuntime*>(&current())) return clock().uptimeNanos();
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

Task<> sleepThroughSuspend(Duration d) {
    constexpr Duration kLook = std::chrono::seconds(1);
    const std::uint64_t start = bootNanos();
    // Zero and negative lengths become 0, so the first check returns without sleeping.
    const std::uint64_t length = d.count() > 0 ? static_cast<std::uint64_t>(d.count()) : 0;
    for (;;) {
        const std::uint64_t passed = bootNanos() - start;
        if (passed >= length) co_return;
        const Duration left(static_cast<std::int64_t>(length - passed));
        // With 2.5 s asked, the waits are about 1 s, 1 s and 0.5 s.
        co_await sleepFor(std::min(left, kLook));
    }
}

} // namespace runtime
