/*
 * Pins down the time arithmetic: conversion from floating-point seconds to whole nanoseconds, and
 * the split between wall time, which can be set, and uptime, which cannot go back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "Runtime/Clock.h"

using namespace runtime;

TEST(Clock, DurationHelpersRoundToNearestNanosecond) {
    EXPECT_EQ(seconds(0.3), std::chrono::milliseconds(300)); // 0.3 * 1e9 is just below 3e8
    EXPECT_EQ(seconds(2.0), std::chrono::seconds(2));
    EXPECT_EQ(milliseconds(0.001), std::chrono::nanoseconds(1000));
    EXPECT_EQ(seconds(-0.05), -std::chrono::milliseconds(50));
}

TEST(Clock, SystemClockCountsFrom2001AndUptimeIsMonotonic) {
    SystemClock c;
    const double unixNow = static_cast<double>(std::time(nullptr));
    // time() drops the fraction of a second, so the readings can differ by nearly one second even
    // when taken together; the tolerance allows for that.
    EXPECT_NEAR(c.now(), unixNow - 978307200.0, 2.0);
    const auto a = c.uptimeNanos();
    const auto b = c.uptimeNanos();
    EXPECT_GT(a, 0u);
    EXPECT_LE(a, b);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    // Wall time starts at 100 s and uptime at 5 ns, so after 1.5 s they read 101.5 and
    // 1,500,000,005.
    ManualClock c(100.0, 5);
    c.advance(seconds(1.5));
    EXPECT_DOUBLE_EQ(c.now(), 101.5);
    EXPECT_EQ(c.uptimeNanos(), 5u + 1'500'000'000u);
    c.setNow(10.0); // wall time jumps, uptime does not
    EXPECT_DOUBLE_EQ(c.now(), 10.0);
    EXPECT_EQ(c.uptimeNanos(), 5u + 1'500'000'000u);
    c.advance(seconds(-1)); // ignored
    EXPECT_DOUBLE_EQ(c.now(), 10.0);
}

TEST(Durations, NaNAndHugeValuesAreChecked) {
    struct Case {
        double s;
        runtime::Duration expected;
    };
    // Out-of-range input clamps to the nearest limit and NaN becomes zero. The last case is -1.5
    // ns, where cutting off the fraction would give -1.
    const Case cases[] = {
        {std::nan(""), runtime::Duration::zero()},
        {1e300, runtime::Duration::max()},
        {-1e300, runtime::Duration::min()},
        {std::numeric_limits<double>::infinity(), runtime::Duration::max()},
        {-std::numeric_limits<double>::infinity(), runtime::Duration::min()},
        {9.3e9, runtime::Duration::max()}, // just past 2^63 ns
        {0.05, runtime::Duration(50'000'000)},
        {-1.5e-9, runtime::Duration(-2)},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::seconds(c.s), c.expected) << c.s;
}
