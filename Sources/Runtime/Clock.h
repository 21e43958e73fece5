#pragma once
// Time sources: wall time in seconds since 2001-01-01 00:00:00 UTC (the stored date form)
// and a monotonic uptime in nanoseconds.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace runtime {

using Duration = std::chrono::nanoseconds;

// Durations from fractional values, rounded to the nearest nanosecond: seconds(0.05), milliseconds(250).
// NaN gives zero; a value beyond the range (some 292 years) gives the longest duration of its sign.
constexpr Duration seconds(double s) {
    if (s != s) return Duration::zero();
    const double ns = s * 1e9;
    // 2^63 ns; every double below it converts exactly into 64 bits.
    constexpr double limit = 9223372036854775808.0;
    if (ns >= limit) return Duration::max();
    if (ns <= -limit) return Duration::min();
    const double rounded = ns < 0 ? ns - 0.5 : ns + 0.5;
    if (rounded >= limit) return Duration::max();
    if (rounded <= -limit) return Duration::min();
    return Duration(static_cast<std::int64_t>(rounded));
}
constexpr Duration milliseconds(double ms) { return seconds(ms / 1e3); }

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kUnixToReferenceDate = 978307200.0;

struct Clock {
    virtual ~Clock() = default;
    virtual double now() const = 0;                // wall time, seconds since 2001-01-01 00:00:00 UTC
    virtual std::uint64_t uptimeNanos() const = 0; // monotonic, never goes back
};

// The machine's clocks: system wall time and the monotonic clock.
class SystemClock final : public Clock {
  public:
    double now() const override;
    std::uint64_t uptimeNanos() const override;
};

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double startNow = 0, std::uint64_t startUptimeNanos = 0)
        : now_(startNow), uptime_(startUptimeNanos) {}

    double now() const override { return now_.load(); }
    std::uint64_t uptimeNanos() const override { return uptime_.load(); }

    // Sets the wall time only (like the user changing the date); uptime is unchanged.
    void setNow(double secondsSince2001) { now_.store(secondsSince2001); }
    // Moves wall time and uptime forward together. Negative durations are ignored.
    void advance(Duration by);

  private:
    std::atomic<double> now_;
    std::atomic<std::uint64_t> uptime_;
};

} // namespace runtime
