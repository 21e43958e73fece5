/*
 * Exercises single tasks: sleeping, cancelling, passing values and exceptions between nested
 * tasks, freeing unfinished tasks and waiting for callbacks. Small coroutines write what they see
 * into objects owned by the test, which steps a TestRuntime's virtual clock and then compares.
 * Spawning only posts the task, so a test has to run the runtime before the body starts, and a
 * cancel placed before that reaches a task that has not begun. The objects handed over by
 * reference or pointer must outlive the coroutines that use them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Runtime/Task.h"
#include "Runtime/TestRuntime.h"

using namespace runtime;

namespace {

// What a task's done callback receives: the value, or the exception that ended the task.
template <class T> using Result = std::expected<T, std::exception_ptr>;

// False for a result with a value and for an exception of another type; types derived from E count
// as E. E comes first so that a caller names it and T is deduced.
template <class E, class T> bool holds(const Result<T>& r) {
    if (r) return false;
    try {
        std::rethrow_exception(r.error());
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// One observation: where in the body, at what virtual time in seconds, and whether the starting
// executor was current. Equality compares the times exactly, which works because the recorded
// times are whole seconds.
struct Step {
    std::string where;
    double at;
    bool onStarter;
    bool operator==(const Step&) const = default;
};

// The executor is passed in just to be checked. This child is awaited, not spawned, so a true
// onStarter shows that it resumed where its parent was started.
Task<int> napThenValue(Executor& q, std::vector<Step>& steps, int v) {
    co_await sleepFor(seconds(1));
    steps.push_back({"child", runtime::clock().now(), q.isCurrent()});
    co_return v;
}

Task<> sleeper(Executor& q, std::vector<Step>& steps) {
    steps.push_back({"start", runtime::clock().now(), q.isCurrent()});
    const int v = co_await napThenValue(q, steps, 7);
    steps.push_back({"got " + std::to_string(v), runtime::clock().now(), q.isCurrent()});
    try {
        co_await sleepFor(seconds(10));
        steps.push_back({"slept through", runtime::clock().now(), q.isCurrent()});
    } catch (const CancelledError&) {
        steps.push_back({"cancelled", runtime::clock().now(), q.isCurrent()});
        // Without the rethrow the coroutine would end normally and the callback would get a
        // success instead of CancelledError.
        throw;
    }
}

} // namespace

TEST(Task, SleepsIsCancelledAndResumesOnTheExecutorThatStartedIt) {
    TestRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.task");
    std::vector<Step> steps;
    std::optional<Result<void>> result;
    std::string doneOn;

    TaskHandle h = spawn(*q, sleeper(*q, steps), [&](Result<void> r) {
        result = r;
        // Records which queue the callback itself runs on, apart from what the body saw.
        doneOn = detail::runningExecutor()->label();
    });
    EXPECT_TRUE(steps.empty()); // spawn posts; nothing runs inline
    // The cancel comes from the main queue while the task sleeps on q, so the "cancelled" step
    // shows that the task still wakes on q. At 3 s it is two seconds into the sleep that began at
    // 1 s.
    rt.main().postAfter(seconds(3), [&] { h.cancel(); });

    rt.advance(seconds(3));
    EXPECT_EQ(steps,
              (std::vector<Step>{{"start", 0, true}, {"child", 1, true}, {"got 7", 1, true}, {"cancelled", 3, true}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(holds<CancelledError>(*result));
    EXPECT_EQ(doneOn, "gg.varn.quendal.task");
    EXPECT_TRUE(h.isDone());
    EXPECT_TRUE(h.isCancelled());
    EXPECT_EQ(rt.pendingCount(), 0u); // the sleep's timer was cancelled, not left to fire
    h.cancel();                       // after completion: no effect
}

TEST(Task, SleepWithoutCancelRunsToCompletionInVirtualTime) {
    TestRuntime rt;
    std::vector<Step> steps;
    std::optional<Result<void>> result;
    spawn(rt.main(), sleeper(rt.main(), steps), [&](Result<void> r) { result = r; });
    // The child's 1 s and the 10 s sleep end at 11 s, so at 10.5 s the task is still asleep.
    rt.advance(seconds(10.5));
    EXPECT_FALSE(result.has_value());
    rt.advance(seconds(0.5));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(steps.back(), (Step{"slept through", 11, true}));
}

namespace {

Task<int> failsAfterSleep() {
    co_await sleepFor(milliseconds(10));
    throw std::runtime_error("inner failed");
}
Task<int> passesThrough() {
    // The exception leaves through this await, so the addition is not reached and the caller sees
    // the inner error unchanged.
    const int v = co_await failsAfterSleep(); // not caught here
    co_return v + 1;
}
Task<std::string> recovers() {
    try {
        co_await passesThrough();
    } catch (const std::runtime_error& e) {
        co_return std::string("recovered: ") + e.what();
    }
    co_return "unreachable";
}
// The result cannot be copied, so this compiles only if the value is moved all the way from
// co_return to the awaiting task.
Task<std::unique_ptr<int>> moveOnly(int v) {
    co_await sleepFor(milliseconds(1));
    co_return std::make_unique<int>(v);
}
Task<int> sumOfChildren() {
    auto a = co_await moveOnly(20);
    auto b = co_await moveOnly(22);
    co_return *a + *b;
}

} // namespace

TEST(Task, ValuesAndExceptionsCrossNestedTasks) {
    TestRuntime rt;
    std::optional<Result<std::string>> recovered;
    std::optional<Result<int>> failed, sum;
    spawn(rt.main(), recovers(), [&](Result<std::string> r) { recovered = r; });
    spawn(rt.main(), passesThrough(), [&](Result<int> r) { failed = r; });
    spawn(rt.main(), sumOfChildren(), [&](Result<int> r) { sum = r; });
    rt.advance(seconds(1));

    // The outer optional tells whether the callback ran, the inner has_value whether the task
    // ended with a value.
    ASSERT_TRUE(recovered && recovered->has_value());
    EXPECT_EQ(**recovered, "recovered: inner failed");
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(holds<std::runtime_error>(*failed));
    ASSERT_TRUE(sum && sum->has_value());
    EXPECT_EQ(**sum, 42);
}

namespace {

Task<std::vector<std::string>> observesCancellation() {
    std::vector<std::string> seen;
    seen.push_back((co_await isCancelled()) ? "cancelled" : "running");
    try {
        co_await sleepFor(seconds(1)); // already cancelled: throws without suspending
        seen.push_back("slept");
    } catch (const CancelledError&) {
        seen.push_back("sleep threw");
    }
    // Catching the first CancelledError does not clear the flag, so this later check throws as
    // well.
    try {
        co_await checkCancelled();
    } catch (const CancelledError&) {
        seen.push_back("check threw");
    }
    co_return seen;
}

// As a local of a coroutine it is destroyed with the frame, which makes the freeing of a suspended
// task visible.
struct Guard {
    bool* destroyed;
    ~Guard() { *destroyed = true; }
};

Task<> sleepsForever(bool* destroyed) {
    Guard g{destroyed};
    co_await sleepFor(std::chrono::hours(1000));
}

} // namespace

TEST(Task, CancellationIsCooperativeAndObservable) {
    TestRuntime rt;
    std::optional<Result<std::vector<std::string>>> r;
    TaskHandle h = spawn(rt.main(), observesCancellation(), [&](auto v) { r = std::move(v); });
    // Both handles refer to the same task, so cancelling through the copy is seen by the task h
    // stands for.
    TaskHandle copy = h;
    copy.cancel(); // before it starts: the body still runs and sees the flag
    rt.runUntilIdle();
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ(**r, (std::vector<std::string>{"cancelled", "sleep threw", "check threw"}));
    EXPECT_TRUE(h.isDone());
    EXPECT_FALSE(TaskHandle{}.isDone());
}

TEST(Task, UnfinishedTasksAreFreedWithTheirRuntimeOrQueue) {
    // Declared outside the block because the guards write to them while the queue and the runtime
    // are being torn down.
    bool destroyedWithRuntime = false, destroyedWithQueue = false, doneCalled = false;
    {
        TestRuntime rt;
        spawn(rt.main(), sleepsForever(&destroyedWithRuntime), [&](Result<void>) { doneCalled = true; });
        auto q = rt.makeSerialQueue("q");
        spawn(*q, sleepsForever(&destroyedWithQueue));
        // Runs both bodies up to their sleep. Without this no Guard would have been constructed,
        // and freeing the tasks would leave the flags false.
        rt.advance(seconds(5));
        EXPECT_FALSE(destroyedWithQueue);
        q.reset();
        EXPECT_TRUE(destroyedWithQueue);
        EXPECT_FALSE(destroyedWithRuntime);
    }
    EXPECT_TRUE(destroyedWithRuntime);
    EXPECT_FALSE(doneCalled);
}

namespace {

// A callback-style service: completions are delivered later, from elsewhere.
struct FakeDevice {
    std::vector<std::function<void(int)>> pending;
    void readLevel(std::function<void(int)> done) { pending.push_back(std::move(done)); }
};

Task<int> readTwice(FakeDevice& device, Executor& q, bool& resumedOnQ) {
    const int a = co_await awaitCallback<int>([&](auto resume) { device.readLevel(resume); });
    resumedOnQ = q.isCurrent();
    co_await awaitCallback<>([](auto resume) { resume(); }); // completes inside start
    const int b = co_await awaitCallback<int>([&](auto resume) { device.readLevel(resume); });
    co_return a + b;
}

} // namespace

TEST(Task, AwaitCallbackResumesOnTheStartingExecutor) {
    TestRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.cb");
    FakeDevice device;
    bool resumedOnQ = false;
    std::optional<Result<int>> r;
    spawn(*q, readTwice(device, *q, resumedOnQ), [&](Result<int> v) { r = v; });
    rt.runUntilIdle();
    ASSERT_EQ(device.pending.size(), 1u);
    // The completion arrives on the main queue although the task was started on q, so resumedOnQ
    // can be true only if the resumption is carried over to q.
    rt.main().post([&] {
        device.pending[0](40);
        device.pending[0](99); // a second call is ignored
    });
    rt.runUntilIdle();
    EXPECT_TRUE(resumedOnQ);
    ASSERT_EQ(device.pending.size(), 2u);
    device.pending[1](2); // from the test thread, outside any queue
    // The callback does not run the task inline; the result appears once the runtime runs q.
    EXPECT_FALSE(r.has_value());
    rt.runUntilIdle();
    ASSERT_TRUE(r && r->has_value());
    // 40 from the first read and 2 from the second; the ignored 99 adds nothing.
    EXPECT_EQ(**r, 42);

    // A completion that is dropped uncalled frees the waiting task.
    bool destroyed = false;
    // Takes its inputs as parameters, not captures, so the frame holds its own copy of the flag
    // pointer.
    auto waitsForever = [](FakeDevice& d, bool* flag) -> Task<> {
        struct G {
            bool* f;
            ~G() { *f = true; }
        } g{flag};
        co_await awaitCallback<int>([&](auto resume) { d.readLevel(resume); });
    };
    spawn(rt.main(), waitsForever(device, &destroyed));
    rt.runUntilIdle();
    EXPECT_FALSE(destroyed);
    // Destroying the stored callback frees the frame right here, without another run of the
    // runtime.
    device.pending.clear();
    EXPECT_TRUE(destroyed);
}
