#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "Runtime/Background.h"
#include "Runtime/BootClock.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

using namespace runtime;

// A deadline sleep ends when its length of boot time has passed, not before, in virtual time;
// cancelling it ends it at once with CancelledError.
TEST(BootClock, SleepThroughSuspendEndsOnTimeAndCancels) {
    TestRuntime rt;
    std::optional<double> endedAt;
    auto sleeper = [&]() -> Task<> {
        co_await sleepThroughSuspend(seconds(8.0));
        endedAt = runtime::clock().now();
    };
    spawn(rt.main(), sleeper());
    rt.advance(seconds(7.999));
    EXPECT_FALSE(endedAt);
    rt.advance(seconds(0.001));
    ASSERT_TRUE(endedAt);
    EXPECT_DOUBLE_EQ(*endedAt, 8.0);

    bool cancelled = false;
    auto second = [&]() -> Task<> {
        try {
            co_await sleepThroughSuspend(seconds(30));
        } catch (const CancelledError&) {
            cancelled = true;
        }
    };
    auto handle = spawn(rt.main(), second());
    rt.advance(seconds(2));
    handle.cancel();
    rt.runUntilIdle();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(bootNanos(), rt.manualClock().uptimeNanos());
}

// The real boot clock moves forward and runs at least as fast as the monotonic one.
TEST(BootClock, RealBootClockCountsAtLeastTheMonotonicTime) {
    SystemClock system;
    const auto boot0 = bootNanos();
    const auto mono0 = system.uptimeNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(bootNanos() - boot0 + 1'000'000, system.uptimeNanos() - mono0);
}

// One result of background work comes back to the awaiting task on its own executor; the
// work itself ran on the background queue.
TEST(Background, AwaitsOneResultOffTheMainQueue) {
    TestRuntime rt;
    std::optional<int> got;
    bool workOnMain = true, resumedOnMain = false;
    auto task = [&]() -> Task<> {
        auto work = std::function<int()>([&] {
            workOnMain = mainQueue().isCurrent();
            return 42;
        });
        got = co_await onBackground<int>(work);
        resumedOnMain = rt.main().isCurrent();
    };
    spawn(rt.main(), task());
    rt.runUntilIdle();
    EXPECT_EQ(got, 42);
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(resumedOnMain);
}

// With the real runtime the work runs on another thread while the main queue stays free.
TEST(Background, RealRuntimeRunsTheWorkOnAnotherThread) {
    RealRuntime real;
    auto* previous = install(&real);
    std::atomic<bool> otherThread{false};
    std::optional<int> got;
    const auto mainThread = std::this_thread::get_id();
    auto task = [&]() -> Task<> {
        auto work = std::function<int()>([&] {
            otherThread = std::this_thread::get_id() != mainThread;
            return 7;
        });
        got = co_await onBackground<int>(work);
        real.quit();
    };
    spawn(real.main(), task());
    real.runMainLoop();
    install(previous);
    EXPECT_EQ(got, 7);
    EXPECT_TRUE(otherThread.load());
}
