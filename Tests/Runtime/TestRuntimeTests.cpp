#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/TestRuntime.h"

using namespace runtime;

namespace {

struct Log {
    TestRuntime& rt;
    std::vector<std::string> entries;
    // Records the name with the virtual time (seconds) at which it ran.
    std::function<void()> at(std::string name) {
        return [this, name] { entries.push_back(name + "@" + std::to_string(rt.manualClock().now())); };
    }
};

std::string t(const char* name, double s) { return std::string(name) + "@" + std::to_string(s); }

} // namespace

TEST(TestRuntime, RunsPostedAndDelayedWorkInDueOrderAcrossQueues) {
    TestRuntime rt;
    Log log{rt, {}};
    auto q = rt.makeSerialQueue("gg.varn.quendal.test");
    rt.main().postAfter(seconds(2), log.at("c"));
    q->postAfter(seconds(1), [&] {
        log.at("b")();
        // Posted while advancing: runs if due inside the window, stays pending if not.
        rt.main().postAfter(seconds(0.5), log.at("b+"));
        q->postAfter(seconds(5), log.at("late"));
    });
    q->postAfter(seconds(1), log.at("b2")); // same due time: posting order
    rt.main().post(log.at("a"));
    q->post(log.at("a2"));
    rt.main().postAfter(seconds(3), log.at("d"));

    rt.advance(seconds(2));
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{t("a", 0), t("a2", 0), t("b", 1), t("b2", 1), t("b+", 1.5), t("c", 2)}));
    EXPECT_DOUBLE_EQ(rt.manualClock().now(), 2.0);
    EXPECT_EQ(rt.pendingCount(), 2u);

    rt.advance(seconds(10));
    EXPECT_EQ(log.entries.back(), t("late", 6));
    EXPECT_EQ(log.entries.at(log.entries.size() - 2), t("d", 3));
    EXPECT_DOUBLE_EQ(rt.manualClock().now(), 12.0);
    EXPECT_EQ(rt.pendingCount(), 0u);
}

TEST(TestRuntime, RunUntilIdleRunsChainsOfWorkDueNowOnly) {
    TestRuntime rt;
    int chain = 0;
    bool later = false;
    std::function<void()> step = [&] {
        if (++chain < 5) rt.main().post(step);
    };
    rt.main().post(step);
    rt.main().postAfter(milliseconds(1), [&] { later = true; });
    rt.runUntilIdle();
    EXPECT_EQ(chain, 5);
    EXPECT_FALSE(later);
    EXPECT_EQ(rt.pendingCount(), 1u);
}

TEST(TestRuntime, CancelBeforeDueAndWhileDueInTheSameAdvance) {
    TestRuntime rt;
    std::vector<std::string> ran;
    auto q = rt.makeSerialQueue("q");

    CancelHandle early = rt.main().postAfter(seconds(1), [&] { ran.push_back("early"); });
    early.cancel();
    EXPECT_TRUE(early.isCancelled());
    EXPECT_EQ(rt.pendingCount(), 0u);

    // Both due at 2s: the first cancels the second. A third, due at 3s, is cancelled from
    // another queue's work at 2.5s, all within one advance.
    CancelHandle second, third;
    rt.main().postAfter(seconds(2), [&] {
        ran.push_back("first");
        second.cancel();
    });
    second = q->postAfter(seconds(2), [&] { ran.push_back("second"); });
    third = rt.main().postAfter(seconds(3), [&] { ran.push_back("third"); });
    q->postAfter(seconds(2.5), [&] { third.cancel(); });

    CancelHandle copy = third; // copies share the token; dropping a handle does not cancel
    {
        CancelHandle dropped = rt.main().postAfter(seconds(3), [&] { ran.push_back("kept"); });
    }

    rt.advance(seconds(5));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "kept"}));
    EXPECT_TRUE(copy.isCancelled());
    CancelHandle none;
    none.cancel(); // no token: harmless
    EXPECT_FALSE(none);
}

TEST(TestRuntime, RepeatingTimerFiresEveryIntervalAcrossAdvances) {
    TestRuntime rt;
    std::vector<double> times;
    CancelHandle timer;
    timer = repeatEvery(rt.main(), seconds(1), [&] {
        times.push_back(rt.manualClock().now());
        if (times.size() == 6) timer.cancel(); // cancelling from inside stops it
    });
    rt.advance(seconds(0.5));
    EXPECT_TRUE(times.empty());
    rt.advance(seconds(0.5));
    EXPECT_EQ(times, (std::vector<double>{1}));
    rt.advance(seconds(3.2)); // 4.2
    EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 4}));
    rt.advance(seconds(10));
    EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rt.pendingCount(), 0u);

    int n = 0;
    CancelHandle other = repeatEvery(rt.main(), milliseconds(100), [&] { ++n; });
    rt.advance(milliseconds(250));
    other.cancel(); // from outside, between runs
    rt.advance(seconds(1));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(rt.pendingCount(), 0u);

    EXPECT_THROW(repeatEvery(rt.main(), Duration::zero(), [] {}), std::invalid_argument);
}

TEST(TestRuntime, LabelsAndIsCurrentFollowTheRunningQueue) {
    TestRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.eq");
    EXPECT_EQ(rt.main().label(), "main");
    EXPECT_EQ(q->label(), "gg.varn.quendal.eq");
    EXPECT_TRUE(rt.main().isCurrent()); // the test body stands for the main thread
    EXPECT_FALSE(q->isCurrent());

    bool onQ = false, mainOnQ = true, onMain = false, qOnMain = true, mainDuringWait = false;
    q->post([&] {
        onQ = q->isCurrent();
        mainOnQ = rt.main().isCurrent();
        runOnMainAndWait([&] { mainDuringWait = rt.main().isCurrent() && !q->isCurrent(); });
    });
    mainQueue().post([&] {
        onMain = rt.main().isCurrent();
        qOnMain = q->isCurrent();
    });
    rt.runUntilIdle();
    EXPECT_TRUE(onQ);
    EXPECT_FALSE(mainOnQ);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(qOnMain);
    EXPECT_TRUE(mainDuringWait);
}

TEST(TestRuntimeDeathTest, RunOnMainAndWaitOnMainAborts) {
    TestRuntime rt;
    EXPECT_DEATH(runOnMainAndWait([] {}), "called on the main queue");
}

TEST(TestRuntime, InstallsItselfAndRestoresThePreviousRuntime) {
    Runtime* before = &current();
    {
        TestRuntime outer;
        EXPECT_EQ(&current(), &outer);
        EXPECT_EQ(&runtime::clock(), &outer.manualClock());
        {
            TestRuntime inner(50.0);
            EXPECT_EQ(&current(), &inner);
            EXPECT_DOUBLE_EQ(runtime::clock().now(), 50.0);
        }
        EXPECT_EQ(&current(), &outer);
    }
    EXPECT_EQ(&current(), before);
}

TEST(TestRuntime, DroppedQueuesAndRuntimesReleasePendingWork) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool ran = false;
    {
        TestRuntime rt;
        auto q = rt.makeSerialQueue("q");
        q->postAfter(seconds(1), [token, &ran] { ran = true; });
        q->post([token, &ran] { ran = true; });
        rt.main().postAfter(seconds(9), [token] {});
        EXPECT_EQ(rt.pendingCount(), 3u);
        q.reset(); // its pending work is dropped, unrun
        EXPECT_EQ(rt.pendingCount(), 1u);
        rt.advance(seconds(2));
        EXPECT_FALSE(ran);
        token.reset();
        EXPECT_FALSE(watch.expired()); // still held by the main queue's timer
    }
    EXPECT_TRUE(watch.expired());

    // A queue that outlives its runtime ignores further work instead of crashing.
    std::shared_ptr<Executor> orphan;
    {
        TestRuntime rt;
        orphan = rt.makeSerialQueue("orphan");
    }
    orphan->post([&] { ran = true; });
    orphan.reset();
    EXPECT_FALSE(ran);
}

TEST(TestRuntime, ExceptionsFromWorkPropagateAndLeaveTheRuntimeUsable) {
    TestRuntime rt;
    bool after = false;
    rt.main().postAfter(seconds(1), [] { throw std::runtime_error("boom"); });
    rt.main().postAfter(seconds(2), [&] { after = true; });
    EXPECT_THROW(rt.advance(seconds(3)), std::runtime_error);
    EXPECT_FALSE(after);
    rt.advance(seconds(3));
    EXPECT_TRUE(after);

    rt.main().post([&] { EXPECT_THROW(rt.runUntilIdle(), std::logic_error); }); // no re-entrant advance
    rt.runUntilIdle();
}

// Cancelling a delayed item lets go of its work (and what the work captured) at once, not at
// the time it would have come due; a repeating timer's work goes the same way.
TEST(TestRuntime, CancelledWorkIsReleasedAtOnce) {
    TestRuntime rt;
    auto queue = rt.makeSerialQueue("gg.varn.quendal.cancel");
    struct Case {
        const char* name;
        std::function<CancelHandle(std::function<void()>)> schedule;
    };
    const Case cases[] = {
        {"main, delayed", [&](std::function<void()> w) { return rt.main().postAfter(seconds(60), std::move(w)); }},
        {"serial, delayed", [&](std::function<void()> w) { return queue->postAfter(seconds(60), std::move(w)); }},
        {"repeating", [&](std::function<void()> w) { return repeatEvery(*queue, seconds(60), std::move(w)); }},
    };
    for (const auto& c : cases) {
        auto captured = std::make_shared<int>(1);
        std::weak_ptr<int> watch = captured;
        bool ran = false;
        CancelHandle h = c.schedule([captured = std::move(captured), &ran] { ran = *captured == 1; });
        EXPECT_FALSE(watch.expired()) << c.name;
        h.cancel();
        EXPECT_TRUE(watch.expired()) << c.name;
        rt.advance(seconds(120));
        EXPECT_FALSE(ran) << c.name;
    }
    // Work that is not cancelled still runs with what it captured.
    auto value = std::make_shared<int>(7);
    int seen = 0;
    rt.main().postAfter(seconds(1), [value, &seen] { seen = *value; });
    rt.advance(seconds(2));
    EXPECT_EQ(seen, 7);
}

// A synchronous run on a serial queue comes after the work posted to that queue before it (and
// due now), runs as that queue, and leaves later and other queues' work to advance().
TEST(TestRuntime, RunOnQueueAndWaitRunsTheQueuesEarlierWorkFirst) {
    TestRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.norvane.restore-points");
    auto other = rt.makeSerialQueue("gg.varn.quendal.other");
    std::vector<std::string> ran;
    q->post([&] { ran.push_back("first"); });
    other->post([&] { ran.push_back("other"); });
    q->postAfter(seconds(1), [&] { ran.push_back("later"); });
    q->post([&] { ran.push_back("second"); });
    bool onQueue = false;
    runOnQueueAndWait(*q, [&] {
        onQueue = q->isCurrent() && !rt.main().isCurrent();
        ran.push_back("sync");
    });
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "sync"}));
    EXPECT_THROW(runOnQueueAndWait(*q, [] { throw std::runtime_error("x"); }), std::runtime_error);
    rt.advance(seconds(2));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "sync", "other", "later"}));
}

TEST(TestRuntimeDeathTest, RunOnQueueAndWaitOnThatQueueAborts) {
    TestRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.norvane.restore-points");
    q->post([&] { runOnQueueAndWait(*q, [] {}); });
    EXPECT_DEATH(rt.runUntilIdle(), "restore-points itself");
}

TEST(TestRuntime, WaitUntilRunsWorkOtherThreadsPostOnTheTestThreadWithoutMovingTheClock) {
    TestRuntime rt(100);
    std::atomic<bool> go{false};
    std::thread::id ranOn;
    int steps = 0;
    bool laterRan = false;
    std::thread second;
    // A worker that answers in two hops, each posted to the main queue from its own thread.
    std::thread worker([&] {
        while (!go.load()) std::this_thread::yield();
        rt.main().post([&] {
            ++steps;
            rt.main().postAfter(seconds(5), [&] { laterRan = true; });
            second = std::thread([&] {
                rt.main().post([&] {
                    ranOn = std::this_thread::get_id();
                    ++steps;
                });
            });
        });
    });
    go = true;
    EXPECT_TRUE(rt.waitUntil([&] { return steps == 2; }));
    worker.join();
    second.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(rt.manualClock().now(), 100);
    EXPECT_FALSE(laterRan); // due later in virtual time: left for advance()
    rt.advance(seconds(5));
    EXPECT_TRUE(laterRan);
}

TEST(TestRuntime, WaitUntilGivesUpAfterItsLimitWhenNothingArrives) {
    TestRuntime rt;
    bool ran = false;
    rt.main().postAfter(seconds(1), [&] { ran = true; });
    EXPECT_FALSE(rt.waitUntil([&] { return ran; }, std::chrono::milliseconds(20)));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(rt.waitUntil([] { return true; }, std::chrono::milliseconds(0)));
}
