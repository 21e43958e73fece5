/*
 * Checks what happens when a task waiting on a callback-style operation is cancelled: the stop
 * hook runs, and the task still gets its value from the operation. The first three tests drive a
 * hand-operated operation on the test runtime, cancelling during, after and before the wait; the
 * last cancels from another thread on a real queue. Completion callbacks store -99 when a task
 * ends without a value, so a -1 can only be the operation's own answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "Runtime/CancellableAwait.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

using namespace runtime;

namespace {

// An operation that finishes only when told, or ends "aborted" when stopped.
struct Operation {
    std::function<void(int)> resume;
    int stops = 0;
    void start(std::function<void(int)> r) { resume = std::move(r); }
    void stop() {
        ++stops;
        // Stopping answers through the same callback as finishing does. Before start there is no
        // callback, so a stop would merely be counted.
        if (resume) resume(-1);
    }
};

// Both hooks refer to op, which must therefore outlive the task.
Task<int> waitFor(Operation& op) {
    auto start = [&op](std::function<void(int)> resume) { op.start(std::move(resume)); };
    auto stop = [&op] { op.stop(); };
    auto awaiter = awaitCancellable<int>(start, stop);
    const int v = co_await awaiter;
    co_return v;
}

TEST(CancellableAwaitTest, CancellingTheWaitingTaskRunsTheHookAndTheTaskGetsTheOperationsAnswer) {
    TestRuntime rt;
    Operation op;
    std::optional<int> got;
    auto handle = spawn(rt.main(), waitFor(op), [&](auto r) { got = r ? *r : -99; });
    rt.runUntilIdle();
    ASSERT_TRUE(op.resume);
    EXPECT_FALSE(got);
    handle.cancel();
    // Checked before the queue runs again: the hook is called within cancel() itself, while the
    // answer reaches the task on the next run.
    EXPECT_EQ(op.stops, 1);
    rt.runUntilIdle();
    EXPECT_EQ(got, -1);
    handle.cancel();
    EXPECT_EQ(op.stops, 1);
}

TEST(CancellableAwaitTest, AFinishedWaitIsNotStoppedAndALaterSleepStillWakesOnCancel) {
    TestRuntime rt;
    Operation op;
    bool slept = false, cancelled = false;
    auto body = [&]() -> Task<int> {
        const int v = co_await waitFor(op);
        try {
            co_await sleepFor(seconds(60));
            slept = true;
        } catch (const CancelledError&) {
            cancelled = true;
        }
        co_return v;
    };
    std::optional<int> got;
    auto handle = spawn(rt.main(), body(), [&](auto r) { got = r ? *r : -99; });
    rt.runUntilIdle();
    op.resume(7);
    rt.runUntilIdle();
    handle.cancel(); // now sleeping: the sleep wakes, the finished operation is left alone
    rt.runUntilIdle();
    EXPECT_EQ(op.stops, 0);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(slept);
    EXPECT_EQ(got, 7);
}

TEST(CancellableAwaitTest, ATaskCancelledBeforeTheWaitStopsTheOperationRightAfterItStarts) {
    TestRuntime rt;
    Operation op;
    std::optional<int> got;
    auto handle = spawn(rt.main(), waitFor(op), [&](auto r) { got = r ? *r : -99; });
    handle.cancel();
    // The task first runs here, already cancelled. Start must still come before stop, or there
    // would be no callback to carry the -1.
    rt.runUntilIdle();
    EXPECT_EQ(op.stops, 1);
    EXPECT_EQ(got, -1);
}

TEST(CancellableAwaitTest, ACancelFromAnotherThreadStopsAWaitOnARealQueue) {
    auto queue = RealRuntime::process().makeSerialQueue("gg.varn.quendal.test.cancel");
    std::atomic<int> stops{0};
    std::function<void(int)> resume;
    std::mutex m;
    std::condition_variable cv;
    bool started = false, done = false;
    int value = 0;
    auto body = [&]() -> Task<int> {
        auto start = [&](std::function<void(int)> r) {
            std::lock_guard lock(m);
            resume = std::move(r);
            started = true;
            cv.notify_all();
        };
        auto stop = [&] {
            ++stops;
            std::lock_guard lock(m);
            // Called with m held, and the completion callback locks m too, so the task has to
            // resume on its queue and not inside this call.
            resume(-1);
        };
        auto awaiter = awaitCancellable<int>(start, stop);
        co_return co_await awaiter;
    };
    auto handle = spawn(*queue, body(), [&](auto r) {
        std::lock_guard lock(m);
        value = r ? *r : -99;
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });
    // The stop hook locks m, so cancelling with it still held could deadlock.
    lock.unlock();
    handle.cancel();
    lock.lock();
    cv.wait(lock, [&] { return done; });
    EXPECT_EQ(value, -1);
    EXPECT_EQ(stops.load(), 1);
}

} // namespace
