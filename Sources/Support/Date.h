#pragma once
// A point in time as seconds since 1 January 2001 00:00:00 UTC, the stored date form.

#include <compare>
#include <cstdint>

namespace support {

struct Date {
    double seconds = 0; // since 2001-01-01 00:00:00 UTC

    static constexpr double kUnixOffset = 978307200.0; // 2001-01-01 in Unix time

    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    constexpr double unix() const { return seconds + kUnixOffset; }
    auto operator<=>(const Date&) const = default;
};

} // namespace support
