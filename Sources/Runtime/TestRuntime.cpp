/*
 * Runs posted work on the thread that calls in, against a clock moved by hand. Each queue adds its
 * items to one heap in the shared core, ordered by due time and then by posting sequence;
 * advance() pops them one at a time, moves the clock forward to the due time and runs the work
 * under a scope naming its executor. Other threads may post too, so a mutex guards the heap, the
 * sequence counter and the closed flag, and work runs with that mutex released so that it can post
 * more.
 */
#include "Runtime/TestRuntime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace runtime {

namespace {

// Shared by a queue and its items, so an item can still tell that its queue is gone after the
// queue object has been destroyed.
struct QueueState {
    Executor* executor = nullptr;
    std::atomic<bool> alive{true};
};

struct DueItem {
    std::uint64_t due = 0; // virtual uptime, ns
    std::uint64_t seq = 0;
    std::shared_ptr<QueueState> queue;
    std::function<void()> work;
    CancelHandle token;

    // Asked just before the work runs, since an earlier item may have cancelled this one or
    // destroyed its queue.
    bool live() const { return queue->alive.load() && !token.isCancelled(); }
};

// The standard heap algorithms keep the greatest element in front, so "later" as the order puts
// the earliest item there. Of (due 5, seq 2), (due 5, seq 1) and (due 3, seq 7), the last comes
// out first, then seq 1, then seq 2.
struct DueLater {
    bool operator()(const DueItem& a, const DueItem& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
};

// A hundred 365-day years, about 3.15e18 ns. Capping delays here keeps uptime plus delay from
// wrapping round 64 bits, which would make a far-off timer due at once.
constexpr std::uint64_t kMaxDelayNanos = 100ull * 365 * 24 * 3600 * 1'000'000'000ull;

} // namespace

struct TestRuntime::Core {
    explicit Core(double startNow) : clock(startNow) {}

    void add(const std::shared_ptr<QueueState>& queue, Duration delay, std::function<void()> work, CancelHandle token) {
        // A negative delay counts as zero; cast to unsigned as it is, it would become a huge one.
        const auto d = static_cast<std::uint64_t>(std::max<std::int64_t>(0, delay.count()));
        std::lock_guard lock(m);
        if (closed) return; // `work` is destroyed by the caller's frame
        heap.push_back(DueItem{clock.uptimeNanos() + std::min(d, kMaxDelayNanos), nextSeq++, queue, std::move(work),
                               std::move(token)});
        std::push_heap(heap.begin(), heap.end(), DueLater{});
        // Wakes waitUntil(), which may be blocked on the test thread while another thread posts.
        posted.notify_all();
    }

    // Removes the next item due at or before `limit`, if any.
    bool popDue(std::uint64_t limit, DueItem& out) {
        std::lock_guard lock(m);
        if (heap.empty() || heap.front().due > limit) return false;
        std::pop_heap(heap.begin(), heap.end(), DueLater{});
        out = std::move(heap.back());
        heap.pop_back();
        return true;
    }

    // Removes the first item of the queue run by `executor` that is due by `limit` and was
    // posted before `seqLimit`, in running order.
    bool popDueOf(const Executor* executor, std::uint64_t limit, std::uint64_t seqLimit, DueItem& out) {
        std::lock_guard lock(m);
        auto best = heap.end();
        // A heap orders only its front, so finding the first item of one queue takes a scan of all
        // of them.
        for (auto it = heap.begin(); it != heap.end(); ++it) {
            if (it->queue->executor != executor || it->due > limit || it->seq >= seqLimit) continue;
            if (best == heap.end() || DueLater{}(*best, *it)) best = it;
        }
        if (best == heap.end()) return false;
        out = std::move(*best);
        heap.erase(best);
        // Erasing from the middle breaks the heap order that popDue() and push_heap rely on.
        std::make_heap(heap.begin(), heap.end(), DueLater{});
        return true;
    }

    // Later posts get this number or a higher one, so it separates work already posted from work
    // still to come.
    std::uint64_t sequence() const {
        std::lock_guard lock(m);
        return nextSeq;
    }

    // Drops every item of `queue`; returns them so they are destroyed outside the lock.
    std::vector<DueItem> removeQueue(const QueueState* queue) {
        std::lock_guard lock(m);
        std::vector<DueItem> removed;
        // The dropped closures go back to the caller because their destructors may post or destroy
        // another queue, which would lock this non-recursive mutex again.
        auto keep =
            std::stable_partition(heap.begin(), heap.end(), [&](const DueItem& i) { return i.queue.get() != queue; });
        std::move(keep, heap.end(), std::back_inserter(removed));
        heap.erase(keep, heap.end());
        std::make_heap(heap.begin(), heap.end(), DueLater{});
        return removed;
    }

    mutable std::mutex m;
    std::condition_variable posted; // signalled on every add
    std::vector<DueItem> heap;
    std::uint64_t nextSeq = 0;
    bool closed = false;
    bool running = false; // advance() in progress (test thread only)
    ManualClock clock;
    // The thread that built the runtime; it counts as the main thread while no work is running.
    std::thread::id thread = std::this_thread::get_id();
};

namespace {

class TestQueue final : public Executor {
  public:
    TestQueue(std::string label, std::shared_ptr<TestRuntime::Core> core, bool isMain)
        : label_(std::move(label)), core_(std::move(core)), state_(std::make_shared<QueueState>()), isMain_(isMain) {
        state_->executor = this;
    }

    ~TestQueue() override {
        // Marked dead first: an item already popped is out of reach of removeQueue(), and live()
        // then skips it.
        state_->alive = false;
        auto dropped = core_->removeQueue(state_.get());
    }

    void post(std::function<void()> work) override { core_->add(state_, Duration::zero(), std::move(work), {}); }

    CancelHandle postAfter(Duration delay, std::function<void()> work) override {
        auto token = CancelHandle::make();
        // The item carries the token as well, so a cancelled timer can stay in the heap and is
        // skipped when its turn comes.
        core_->add(state_, delay, detail::releasedOnCancel(token, std::move(work)), token);
        return token;
    }

    const std::string& label() const override { return label_; }

    bool isCurrent() const override {
        const Executor* running = detail::runningExecutor();
        if (running == this) return true;
        return isMain_ && running == nullptr && std::this_thread::get_id() == core_->thread;
    }

  private:
    std::string label_;
    std::shared_ptr<TestRuntime::Core> core_;
    std::shared_ptr<QueueState> state_;
    bool isMain_;
};

} // namespace

TestRuntime::TestRuntime(double startNow)
    : core_(std::make_shared<Core>(startNow)), main_(std::make_unique<TestQueue>("main", core_, true)) {
    // The destructor puts this one back, so nested runtimes must be destroyed in the reverse order
    // of their construction.
    previous_ = install(this);
}

TestRuntime::~TestRuntime() {
    // Pending work is dropped while this runtime is still current: destroying it (and any task
    // frames it owns) may touch the runtime. Destructors that post find it closed.
    std::vector<DueItem> dropped;
    {
        // The heap is swapped out under the lock but cleared after it is released, so destructors
        // that post can take the lock in add().
        std::lock_guard lock(core_->m);
        core_->closed = true;
        dropped.swap(core_->heap);
    }
    dropped.clear();
    main_.reset();
    install(previous_);
}

Executor& TestRuntime::main() { return *main_; }

std::shared_ptr<Executor> TestRuntime::makeSerialQueue(std::string label) {
    return std::make_shared<TestQueue>(std::move(label), core_, false);
}

Clock& TestRuntime::clock() { return core_->clock; }
ManualClock& TestRuntime::manualClock() { return core_->clock; }

void TestRuntime::runOnMainAndWait(const std::function<void()>& work) {
    // This also stops a call from the test body outside any work, as that counts as main. From a
    // serial queue's work the call goes through.
    if (main_->isCurrent()) {
        std::fputs("runtime: runOnMainAndWait called on the main queue (would deadlock)\n", stderr);
        std::abort();
    }
    detail::RunningExecutorScope scope(main_.get());
    work();
}

void TestRuntime::runOnQueueAndWait(Executor& queue, const std::function<void()>& work) {
    if (queue.isCurrent()) {
        std::fprintf(stderr, "runtime: runOnQueueAndWait called on %s itself (would deadlock)\n",
                     queue.label().c_str());
        std::abort();
    }
    runEarlierWorkOf(queue);
    detail::RunningExecutorScope scope(&queue);
    work();
}

// The limit is unused: the earlier work runs right here, with nothing to wait for.
bool TestRuntime::drain(Executor& queue, Duration) {
    if (queue.isCurrent()) {
        std::fprintf(stderr, "runtime: drain called on %s itself (would deadlock)\n", queue.label().c_str());
        std::abort();
    }
    runEarlierWorkOf(queue);
    return true;
}

void TestRuntime::runEarlierWorkOf(Executor& queue) {
    // The queue's earlier work, as a serial queue would run it.
    const std::uint64_t now = core_->clock.uptimeNanos();
    // Read before anything runs, so work posted by these items stays queued. With items 4 and 6
    // waiting and the next number 7, both run, while a post made by item 4 gets 7 and is left.
    const std::uint64_t before = core_->sequence();
    DueItem item;
    while (core_->popDueOf(&queue, now, before, item)) {
        if (item.live()) {
            detail::RunningExecutorScope scope(item.queue->executor);
            item.work();
        }
        // Destroys the finished closure now; otherwise the next pop would destroy it by assignment
        // while holding the mutex, and a destructor that posts would deadlock.
        item = DueItem{};
    }
}

void TestRuntime::advance(Duration by) {
    if (core_->running) throw std::logic_error("TestRuntime::advance called from work it is running");
    // Reset by a destructor, so an exception thrown by work does not leave later calls refused.
    struct Running {
        Core& core;
        explicit Running(Core& c) : core(c) { core.running = true; }
        ~Running() { core.running = false; }
    } running(*core_);

    const std::uint64_t target =
        core_->clock.uptimeNanos() + static_cast<std::uint64_t>(std::max<std::int64_t>(0, by.count()));
    DueItem item;
    while (core_->popDue(target, item)) {
        if (item.live()) {
            const std::uint64_t now = core_->clock.uptimeNanos();
            // The clock never moves back for an overdue item. From 10 with a target of 30, an item
            // due at 5 runs at 10, one due at 20 runs at 20, and the clock ends at 30.
            if (item.due > now) core_->clock.advance(Duration(static_cast<std::int64_t>(item.due - now)));
            detail::RunningExecutorScope scope(item.queue->executor);
            item.work();
        }
        // Released outside the lock, as in runEarlierWorkOf().
        item = DueItem{};
    }
    const std::uint64_t now = core_->clock.uptimeNanos();
    if (target > now) core_->clock.advance(Duration(static_cast<std::int64_t>(target - now)));
}

void TestRuntime::runUntilIdle() { advance(Duration::zero()); }

bool TestRuntime::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        // The wait tests its condition before sleeping, so an item posted since the last turn is
        // not missed. A change in done() without a post is noticed only at the next post or at the
        // limit.
        std::unique_lock lock(core_->m);
        const std::uint64_t now = core_->clock.uptimeNanos();
        // Wakes when an item due now is waiting (posted before the lock or while waiting).
        const bool woke = core_->posted.wait_until(
            lock, deadline, [&] { return !core_->heap.empty() && core_->heap.front().due <= now; });
        // Time is up: one last turn takes in anything posted since the wait ended.
        if (!woke) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

// Timers not yet due are counted too.
std::size_t TestRuntime::pendingCount() const {
    std::lock_guard lock(core_->m);
    return static_cast<std::size_t>(
        std::count_if(core_->heap.begin(), core_->heap.end(), [](const DueItem& i) { return i.live(); }));
}

} // namespace runtime
