/*
 * Reads the system's clocks and steps the manual clock's two atomics without a lock.
 */
#include "Runtime/Clock.h"

namespace runtime {

double SystemClock::now() const {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Unix time 978307260 gives 60.0.
    return std::chrono::duration<double>(sinceEpoch).count() - kUnixToReferenceDate;
}

std::uint64_t SystemClock::uptimeNanos() const {
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<Duration>(t).count());
}

void ManualClock::advance(Duration by) {
    if (by.count() <= 0) return;
    uptime_.fetch_add(static_cast<std::uint64_t>(by.count()));
    double cur = now_.load();
    const double step = std::chrono::duration<double>(by).count();
    // A failed exchange reloads cur, so the step is added to whatever a concurrent setNow or
    // advance stored.
    while (!now_.compare_exchange_weak(cur, cur + step)) {
    }
}

} // namespace runtime
