#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "Runtime/Runtime.h"
#include "Runtime/Task.h"

using namespace runtime;

namespace {

// Waits for a count of completions signalled from other threads.
class Latch {
  public:
    void signal() {
        std::lock_guard lock(m_);
        ++count_;
        cv_.notify_all();
    }
    void waitFor(int n) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return count_ >= n; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
};

// Whether a thread of this process has one of these names.
bool threadNamed(const std::vector<std::string>& names) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && std::ranges::find(names, name) != names.end()) return true;
    }
    return false;
}

} // namespace

TEST(RealRuntime, SerialQueueRunsWorkInOrderOnItsOwnThread) {
    RealRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.real");
    std::vector<int> order; // touched only by q's worker until the latch fires
    bool allOnQ = true;
    std::thread::id worker;
    Latch latch;
    bool cancelledRan = false;
    CancelHandle never = q->postAfter(milliseconds(1), [&] { cancelledRan = true; });
    never.cancel();
    for (int i = 0; i < 100; ++i)
        q->post([&, i] {
            order.push_back(i);
            allOnQ = allOnQ && q->isCurrent() && !rt.main().isCurrent();
            worker = std::this_thread::get_id();
        });
    q->postAfter(milliseconds(2), [&] { latch.signal(); });
    latch.waitFor(1);

    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnQ);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(q->isCurrent());

    // Destroyed with work still pending: the work is dropped, nothing crashes or leaks.
    auto held = std::make_shared<int>(1);
    q->postAfter(std::chrono::hours(1), [held] {});
    q->post([held] {});
    q.reset();
    EXPECT_EQ(held.use_count(), 1);

    // A queue whose last owner lets go inside the queue's own work.
    auto self = std::make_shared<std::shared_ptr<Executor>>(rt.makeSerialQueue("gg.varn.quendal.self"));
    Latch released;
    (*self)->post([self, &released]() mutable {
        self->reset();
        released.signal();
    });
    self.reset();
    released.waitFor(1);
}

TEST(RealRuntime, MainLoopServesRunOnMainAndWaitUntilQuit) {
    RealRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.worker");
    bool ranOnMain = false, workerWasBlocked = false;
    q->post([&] {
        int value = 0;
        rt.runOnMainAndWait([&] {
            ranOnMain = rt.main().isCurrent() && !q->isCurrent();
            value = 42;
        });
        workerWasBlocked = value == 42;
        EXPECT_THROW(rt.runOnMainAndWait([] { throw std::runtime_error("x"); }), std::runtime_error);
        rt.main().postAfter(milliseconds(1), [&] { rt.quit(); });
    });
    rt.runMainLoop();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerWasBlocked);
    rt.main().postAfter(std::chrono::hours(1), [] {}); // pending at destruction: dropped
}

TEST(RealRuntime, WakeHookDrivesMainFromAnExternalLoop) {
    RealRuntime rt;
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    rt.setMainWakeHook([&] {
        std::lock_guard lock(m);
        ++wakes;
        cv.notify_all();
    });
    auto q = rt.makeSerialQueue("gg.varn.quendal.poster");
    std::vector<std::string> ran; // main-thread only
    q->post([&] {
        rt.main().post([&] { ran.push_back("now"); });
        rt.main().postAfter(milliseconds(2), [&] { ran.push_back("later"); });
    });
    // The external loop: sleep until woken, then drain.
    int seen = 0;
    while (ran.size() < 2) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return wakes > seen; });
        seen = wakes;
        lock.unlock();
        rt.drainMain();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "later"}));
    EXPECT_EQ(rt.drainMain(), std::nullopt);
    rt.setMainWakeHook({});
}

namespace {
Task<bool> sleepThenCheck(Executor& q) {
    co_await sleepFor(milliseconds(1));
    const bool first = q.isCurrent();
    co_await sleepFor(std::chrono::hours(1)); // cancelled from the test thread
    co_return first;
}
} // namespace

TEST(RealRuntime, TaskResumesOnItsQueueAndCancelEndsALongSleep) {
    RealRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.tasks");
    Latch started, done;
    std::optional<std::expected<bool, std::exception_ptr>> result;
    bool doneOnQ = false;
    TaskHandle h = spawn(*q, sleepThenCheck(*q), [&](std::expected<bool, std::exception_ptr> r) {
        result = r;
        doneOnQ = q->isCurrent();
        done.signal();
    });
    h.cancel(); // may land before or during either sleep: it always ends with CancelledError
    done.waitFor(1);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(doneOnQ);
    EXPECT_TRUE(h.isDone());
}

TEST(RealRuntime, CancelledWorkIsReleasedAtOnce) {
    RealRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.cancel");
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    CancelHandle h = q->postAfter(std::chrono::hours(1), [captured = std::move(captured)] { (void)*captured; });
    EXPECT_FALSE(watch.expired());
    h.cancel();
    EXPECT_TRUE(watch.expired());
}

TEST(RealRuntime, RunOnQueueAndWaitWaitsForTheQueuesEarlierWork) {
    RealRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.norvane.restore-points");
    std::atomic<int> earlier{0};
    Latch release;
    q->post([&] {
        release.waitFor(1);
        earlier = 1;
    });
    // Released from another thread while the main thread may already wait.
    std::thread opener([&] { release.signal(); });
    int seen = -1;
    bool onQueue = false;
    rt.runOnQueueAndWait(*q, [&] {
        seen = earlier.load();
        onQueue = q->isCurrent();
    });
    opener.join();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(onQueue);
    EXPECT_THROW(rt.runOnQueueAndWait(*q, [] { throw std::runtime_error("x"); }), std::runtime_error);
}

// The end of a run: every queue drops what is pending, and the wait covers a worker still
// running the item in which its queue's last owner let go (the queue then ends on its own
// thread) and detached work, until each has ended.
TEST(RealRuntime, EndWorkersWaitsForEveryWorkerAlsoOneWhoseQueueEndedOnItsOwnThread) {
    RealRuntime rt;
    auto idle = rt.makeSerialQueue("gg.varn.quendal.idle");
    auto held = std::make_shared<int>(1);
    idle->postAfter(std::chrono::hours(1), [held] {});

    // The worker's item holds the last reference to its queue and waits to be let go.
    Latch started, release;
    std::atomic<bool> finished{false};
    auto self = std::make_shared<std::shared_ptr<Executor>>(rt.makeSerialQueue("gg.varn.quendal.busy"));
    (*self)->post([self, &started, &release, &finished]() mutable {
        self->reset();
        started.signal();
        release.waitFor(1);
        finished = true;
    });
    self.reset();
    started.waitFor(1);
    // Blocking work detached from every queue.
    Latch detachedRelease;
    std::atomic<bool> detachedFinished{false};
    rt.runDetached("gg.varn.quendal.detached", [&] {
        detachedRelease.waitFor(1);
        detachedFinished = true;
    });

    EXPECT_FALSE(rt.endWorkers(milliseconds(20)));
    auto running = rt.runningWorkers();
    std::ranges::sort(running);
    EXPECT_EQ(running, (std::vector<std::string>{"gg.varn.quendal.busy", "gg.varn.quendal.detached"}));
    EXPECT_EQ(held.use_count(), 1) << "pending work is dropped at the end";
    // A queue that has ended drops new work, and a wait on it returns.
    idle->post([held] {});
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(rt.drain(*idle, std::chrono::hours(1)));
    bool ran = false;
    rt.runOnQueueAndWait(*idle, [&] { ran = true; });
    EXPECT_FALSE(ran);

    release.signal();
    detachedRelease.signal();
    EXPECT_TRUE(rt.endWorkers(std::chrono::seconds(30)));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(detachedFinished);
    EXPECT_TRUE(rt.runningWorkers().empty());
}

// The process's runtime is never destroyed, and a run that never ends its workers (a suite) still
// leaves no thread behind for a join that never comes: a queue let go by its own work and
// detached work each let their thread go as it ends. (ThreadSanitizer fails the suite at its
// exit for a thread that ended and was never joined.)
TEST(RealRuntime, AWorkerNobodyJoinsLetsItsThreadGoAsItEnds) {
    RealRuntime& rt = RealRuntime::process();
    Latch ran;
    auto self = std::make_shared<std::shared_ptr<Executor>>(rt.makeSerialQueue("quendal.letgo.q"));
    (*self)->post([self, &ran]() mutable {
        self->reset();
        ran.signal();
    });
    self.reset();
    rt.runDetached("quendal.letgo.detached", [&ran] {
        pthread_setname_np(pthread_self(), "letgo.detached");
        ran.signal();
    });
    ran.waitFor(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threadNamed({"quendal.letgo.q", "letgo.detached"}) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(threadNamed({"quendal.letgo.q", "letgo.detached"})) << "both threads ended by themselves";
    for (const auto& label : rt.runningWorkers())
        EXPECT_TRUE(label != "quendal.letgo.q" && label != "quendal.letgo.detached") << label;
}

TEST(RealRuntime, DrainWaitsBoundedForTheQueuesEarlierWork) {
    RealRuntime rt;
    auto q = rt.makeSerialQueue("gg.varn.quendal.drain");
    Latch release;
    std::atomic<int> earlier{0};
    q->post([&] {
        release.waitFor(1);
        earlier = 1;
    });
    EXPECT_FALSE(rt.drain(*q, milliseconds(20)));
    EXPECT_EQ(earlier.load(), 0);
    release.signal();
    EXPECT_TRUE(rt.drain(*q, std::chrono::seconds(30)));
    EXPECT_EQ(earlier.load(), 1);
}
