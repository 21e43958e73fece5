/*
 * Exercises running several child tasks together through allOf and running blocking work through
 * runBlocking. The tests spawn a task on the main queue, usually with a callback that stores the
 * outcome in a local, then step the runtime and check that local. TestRuntime keeps virtual time,
 * so sleeps of several seconds pass within one advance and end times can be compared exactly. The
 * last test uses a RealRuntime instead, where the work gets a real thread and the main loop runs
 * until it is told to quit.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "Runtime/Blocking.h"
#include "Runtime/TaskGroup.h"
#include "Runtime/TestRuntime.h"

using namespace runtime;

namespace {

Task<int> napThen(double secs, int value, std::vector<int>* started = nullptr) {
    // Noted before the first suspension, so the vector shows the order in which children began,
    // whatever order they end in.
    if (started) started->push_back(value);
    co_await sleepFor(seconds(secs));
    co_return value;
}

// Sleeps, but answers -1 when cancelled instead of throwing.
Task<int> napOrMinusOne(double secs, int value) {
    // A cancelled child has to end with a value here: an error would become the outcome of the
    // whole group, and the callbacks that read *r need a list.
    try {
        co_await sleepFor(seconds(secs));
    } catch (const CancelledError&) {
        co_return -1;
    }
    co_return value;
}

Task<int> failAfter(double secs) {
    co_await sleepFor(seconds(secs));
    throw std::runtime_error("child failed");
}

// Wraps the allOf await in a Task so that spawn can start it. The children are taken by value, so
// this coroutine's frame owns them until they are handed to allOf.
template <class T> Task<std::vector<T>> all(std::vector<Task<T>> children) {
    co_return co_await allOf(std::move(children));
}

} // namespace

TEST(TaskGroup, ChildrenRunTogetherAndComeBackInFinishingOrder) {
    TestRuntime rt;
    std::vector<int> started;
    std::vector<Task<int>> children;
    children.push_back(napThen(3, 1, &started));
    children.push_back(napThen(1, 2, &started));
    children.push_back(napThen(2, 3, &started));
    std::optional<std::vector<int>> got;
    spawn(rt.main(), all(std::move(children)), [&](auto r) { got = *r; });
    // By 2.9 s the children sleeping 1 and 2 s have ended, but nothing is delivered until the 3 s
    // one has too.
    rt.advance(seconds(2.9));
    EXPECT_FALSE(got);
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3}));
    rt.advance(seconds(0.1));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<int>{2, 3, 1})); // three seconds in all, not six
}

TEST(TaskGroup, NoChildrenIsAnEmptyListAtOnce) {
    TestRuntime rt;
    std::optional<std::vector<int>> got;
    spawn(rt.main(), all(std::vector<Task<int>>{}), [&](auto r) { got = *r; });
    rt.runUntilIdle();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
}

TEST(TaskGroup, CancellingTheParentCancelsEveryChildAndStillAwaitsThem) {
    TestRuntime rt;
    std::vector<Task<int>> children;
    children.push_back(napOrMinusOne(5, 1));
    children.push_back(napOrMinusOne(0.5, 2));
    children.push_back(napOrMinusOne(7, 3));
    std::optional<std::vector<int>> got;
    auto handle = spawn(rt.main(), all(std::move(children)), [&](auto r) { got = *r; });
    // Child 2 ended at 0.5 s, so its value comes first; the two still asleep at 1 s each answer
    // -1.
    rt.advance(seconds(1));
    handle.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<int>{2, -1, -1}));
    // The clock has not moved on to 5 or 7 s: the cancelled sleeps ended without waiting for their
    // time.
    EXPECT_EQ(rt.manualClock().now(), 1.0);
}

TEST(TaskGroup, AParentCancelledBeforeTheAwaitCancelsTheChildrenAtOnce) {
    TestRuntime rt;
    std::vector<Task<int>> children;
    children.push_back(napOrMinusOne(5, 1));
    std::optional<std::vector<int>> got;
    auto handle = spawn(rt.main(), all(std::move(children)), [&](auto r) { got = *r; });
    handle.cancel(); // before the task has run at all
    rt.runUntilIdle();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<int>{-1}));
}

TEST(TaskGroup, AFailingChildIsRethrownAfterTheOthersFinish) {
    TestRuntime rt;
    std::vector<Task<int>> children;
    children.push_back(failAfter(1));
    children.push_back(napThen(2, 5));
    std::optional<std::string> error;
    double endedAt = -1;
    spawn(rt.main(), all(std::move(children)), [&](auto r) {
        // The first child fails at 1 s, yet this runs at 2 s, once the other child's sleep is
        // over.
        endedAt = rt.manualClock().now();
        try {
            std::rethrow_exception(r.error());
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    rt.advance(seconds(3));
    EXPECT_EQ(error, "child failed");
    EXPECT_EQ(endedAt, 2.0);
}

TEST(Blocking, WorkRunsDetachedAndItsValueOrErrorComesBack) {
    TestRuntime rt;
    std::optional<int> value;
    auto ok = []() -> Task<int> { co_return co_await runBlocking<int>([](const CancelHandle&) { return 7; }); };
    spawn(rt.main(), ok(), [&](auto r) { value = *r; });
    std::optional<std::string> error;
    auto bad = []() -> Task<> {
        co_await runBlocking<void>([](const CancelHandle&) { throw std::runtime_error("disk"); });
    };
    spawn(rt.main(), bad(), [&](auto r) {
        try {
            std::rethrow_exception(r.error());
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    rt.runUntilIdle();
    EXPECT_EQ(value, 7);
    EXPECT_EQ(error, "disk");
}

TEST(Blocking, TheWorkSeesTheAwaitingTaskCancelled) {
    TestRuntime rt;
    std::optional<bool> sawCancel;
    // The captures live in this lambda object, not in the coroutine frame, so body must outlive
    // the task it starts.
    auto body = [&]() -> Task<> {
        co_await runBlocking<void>([&](const CancelHandle& cancelled) { sawCancel = cancelled.isCancelled(); });
    };
    auto handle = spawn(rt.main(), body());
    handle.cancel();
    rt.runUntilIdle();
    EXPECT_EQ(sawCancel, true);
}

TEST(Blocking, OnTheRealRuntimeTheWorkHasAThreadOfItsOwn) {
    RealRuntime rt;
    // The previous runtime is kept so that it can be put back before rt is destroyed; otherwise
    // the current runtime would be a dangling pointer.
    Runtime* previous = install(&rt);
    std::thread::id worker;
    std::optional<bool> resumedOnMain;
    auto body = [&]() -> Task<> {
        co_await runBlocking<void>([&](const CancelHandle&) { worker = std::this_thread::get_id(); });
        resumedOnMain = rt.main().isCurrent();
        // Ends runMainLoop below, which would otherwise go on serving the main queue.
        rt.quit();
    };
    spawn(rt.main(), body());
    rt.runMainLoop();
    install(previous);
    EXPECT_NE(worker, std::thread::id{});
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(resumedOnMain, true);
}
