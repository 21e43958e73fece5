#include "Runtime/Runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

namespace {

std::atomic<Runtime*> installed{nullptr};

using SteadyTime = std::chrono::steady_clock::time_point;

// Far enough to mean "never" without overflowing time_point arithmetic.
constexpr Duration kMaxDelay = std::chrono::hours(24 * 365 * 100);

Duration clampDelay(Duration d) { return std::clamp(d, Duration::zero(), kMaxDelay); }

struct Item {
    SteadyTime due;
    std::uint64_t seq = 0;
    std::function<void()> work;
    CancelHandle token;
};

struct Later {
    bool operator()(const Item& a, const Item& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
};

// Work waiting on one queue, ordered by due time then by posting order.
class QueueCore {
  public:
    void add(SteadyTime due, std::function<void()> work, CancelHandle token) {
        {
            std::lock_guard lock(m_);
            if (!stopping_) {
                heap_.push_back(Item{due, nextSeq_++, std::move(work), std::move(token)});
                std::push_heap(heap_.begin(), heap_.end(), Later{});
                cv_.notify_all();
                return;
            }
        }
        // Stopped: `work` is destroyed here, outside the lock.
    }

    // Runs work as it falls due until stop() or `quit` is set.
    void runLoop(Executor* self, const bool* quit = nullptr) {
        std::unique_lock lock(m_);
        while (!stopping_ && !(quit && *quit)) {
            if (heap_.empty()) {
                cv_.wait(lock);
                continue;
            }
            // Copy the due time: the heap may change while waiting.
            if (const SteadyTime due = heap_.front().due; due > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, due);
                continue;
            }
            Item item = popLocked();
            lock.unlock();
            runItem(self, item);
            item = Item{}; // destroy the work before taking the lock again
            lock.lock();
        }
    }

    // Runs the items due now and posted before this call. Returns the delay to the next item.
    std::optional<Duration> drain(Executor* self) {
        std::unique_lock lock(m_);
        wakePending_ = false;
        cv_.notify_all();
        const auto start = std::chrono::steady_clock::now();
        const auto limit = nextSeq_;
        while (!stopping_ && !heap_.empty() && heap_.front().due <= start && heap_.front().seq < limit) {
            Item item = popLocked();
            lock.unlock();
            runItem(self, item);
            item = Item{};
            lock.lock();
        }
        if (heap_.empty()) return std::nullopt;
        return std::max(Duration::zero(), std::chrono::duration_cast<Duration>(heap_.front().due - start));
    }

    // Calls `hook` whenever work is due and no drain has been requested since the last drain.
    void runWaker(const std::function<std::function<void()>()>& currentHook) {
        std::unique_lock lock(m_);
        while (!stopping_ && !wakerStop_) {
            if (heap_.empty() || wakePending_) {
                cv_.wait(lock);
                continue;
            }
            // Copy the due time: the heap may change while waiting.
            if (const SteadyTime due = heap_.front().due; due > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, due);
                continue;
            }
            lock.unlock();
            auto hook = currentHook();
            lock.lock();
            if (!hook) {
                wakePending_ = true; // no hook: wait for a drain or a new hook
                continue;
            }
            wakePending_ = true;
            lock.unlock();
            hook();
            lock.lock();
        }
    }

    void rearmWaker() {
        std::lock_guard lock(m_);
        wakePending_ = false;
        cv_.notify_all();
    }

    void stopWaker() {
        std::lock_guard lock(m_);
        wakerStop_ = true;
        cv_.notify_all();
    }

    void notifyAll() {
        std::lock_guard lock(m_);
        cv_.notify_all();
    }

    // Stops the queue for good and drops what is pending.
    void stop() {
        std::vector<Item> dropped;
        {
            std::lock_guard lock(m_);
            stopping_ = true;
            dropped.swap(heap_);
            cv_.notify_all();
        }
    }

    std::mutex& mutex() { return m_; }

  private:
    Item popLocked() {
        std::pop_heap(heap_.begin(), heap_.end(), Later{});
        Item item = std::move(heap_.back());
        heap_.pop_back();
        return item;
    }

    static void runItem(Executor* self, Item& item) {
        if (item.token.isCancelled()) return;
        detail::RunningExecutorScope scope(self);
        item.work();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Item> heap_;
    std::uint64_t nextSeq_ = 0;
    bool stopping_ = false;
    bool wakePending_ = false;
    bool wakerStop_ = false;
};

void addTo(QueueCore& core, Duration delay, std::function<void()> work, CancelHandle token) {
    core.add(std::chrono::steady_clock::now() + clampDelay(delay), std::move(work), std::move(token));
}

// The threads of a real runtime's serial queues and detached work, so that the runtime can end
// them all (endWorkers) and wait for each one, also a queue's that was let go on its own thread.
// A worker nobody joins (detached work, or a queue let go by its own work) lets its thread go
// once its work and all it captured are gone: the process's runtime is never destroyed, so a
// thread left to be joined by a later start or end might never be.
class Workers {
  public:
    // Starts `run` on a thread of its own; `core` (none for detached work) is stopped by
    // endWorkers(). Returns the worker's id.
    std::uint64_t start(const std::string& label, std::shared_ptr<QueueCore> core, std::function<void()> run,
                        const std::shared_ptr<Workers>& self) {
        reapFinished();
        std::lock_guard lock(m_);
        if (ended_ && core) core->stop(); // a queue made after the end drops its work at once
        const std::uint64_t id = nextID_++;
        Entry& e = entries_[id];
        e.label = label;
        e.core = core;
        e.unjoined = !core;
        e.thread = std::thread([self, id, run = std::move(run)]() mutable {
            run();
            run = nullptr; // what the work captured goes before the worker counts as ended
            self->finished(id);
        });
        return id;
    }

    // Joins the worker `id` unless that is the calling thread (it is joined later, once ended).
    void join(std::uint64_t id) {
        std::thread t;
        {
            std::lock_guard lock(m_);
            auto it = entries_.find(id);
            if (it == entries_.end()) return;
            if (it->second.thread.get_id() == std::this_thread::get_id()) {
                it->second.unjoined = true; // its thread lets itself go when it ends
                return;
            }
            t = std::move(it->second.thread);
            entries_.erase(it);
        }
        if (t.joinable()) t.join();
    }

    bool end(Duration limit) {
        std::vector<std::shared_ptr<QueueCore>> cores;
        {
            std::lock_guard lock(m_);
            ended_ = true;
            for (auto& [id, e] : entries_)
                if (auto c = e.core.lock()) cores.push_back(std::move(c));
        }
        // Pending work is dropped here, on the calling thread.
        for (auto& c : cores) c->stop();
        cores.clear();
        std::unique_lock lock(m_);
        const bool all = cv_.wait_for(lock, clampDelay(limit), [&] {
            return std::ranges::none_of(entries_, [](const auto& e) { return e.second.running; });
        });
        lock.unlock();
        reapFinished();
        return all;
    }

    std::vector<std::string> running() const {
        std::lock_guard lock(m_);
        std::vector<std::string> labels;
        for (const auto& [id, e] : entries_)
            if (e.running) labels.push_back(e.label);
        return labels;
    }

    ~Workers() {
        // Only ended workers are left once nothing holds this: their threads end by themselves.
        for (auto& [id, e] : entries_)
            if (e.thread.joinable()) e.thread.detach();
    }

  private:
    struct Entry {
        std::string label;
        std::weak_ptr<QueueCore> core;
        std::thread thread;
        bool running = true;
        bool unjoined = false; // nobody will join the thread: it is let go when it ends
    };

    void finished(std::uint64_t id) {
        std::lock_guard lock(m_);
        if (auto it = entries_.find(id); it != entries_.end()) {
            if (it->second.unjoined) {
                it->second.thread.detach(); // at its very end: nothing of the work is left
                entries_.erase(it);
            } else {
                it->second.running = false;
            }
        }
        cv_.notify_all();
    }

    // Joins the workers that have ended (their threads are at their very end).
    void reapFinished() {
        std::vector<std::thread> done;
        {
            std::lock_guard lock(m_);
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (!it->second.running && it->second.thread.get_id() != std::this_thread::get_id()) {
                    done.push_back(std::move(it->second.thread));
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& t : done)
            if (t.joinable()) t.join();
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t nextID_ = 1;
    bool ended_ = false;
};

class SerialQueue final : public Executor {
  public:
    SerialQueue(std::string label, std::shared_ptr<Workers> workers)
        : label_(std::move(label)), core_(std::make_shared<QueueCore>()), workers_(std::move(workers)) {
        worker_ = workers_->start(
            label_, core_,
            [core = core_, self = this, name = threadName(label_)] {
                pthread_setname_np(pthread_self(), name.c_str());
                core->runLoop(self);
            },
            workers_);
    }

    ~SerialQueue() override {
        core_->stop();
        // Destroyed by its own work, the worker finishes that item and ends by itself; the
        // runtime joins it later.
        workers_->join(worker_);
    }

    void post(std::function<void()> work) override { addTo(*core_, Duration::zero(), std::move(work), {}); }

    CancelHandle postAfter(Duration delay, std::function<void()> work) override {
        auto token = CancelHandle::make();
        addTo(*core_, delay, detail::releasedOnCancel(token, std::move(work)), token);
        return token;
    }

    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return detail::runningExecutor() == this; }

  private:
    // Thread names hold 15 characters: keep the end of the label, its most telling part.
    static std::string threadName(const std::string& label) {
        return label.size() <= 15 ? label : label.substr(label.size() - 15);
    }

    std::string label_;
    std::shared_ptr<QueueCore> core_;
    std::shared_ptr<Workers> workers_;
    std::uint64_t worker_ = 0;
};

class MainQueue final : public Executor {
  public:
    explicit MainQueue(std::atomic<std::thread::id>& mainThread) : mainThread_(mainThread) {}

    void post(std::function<void()> work) override { addTo(core, Duration::zero(), std::move(work), {}); }

    CancelHandle postAfter(Duration delay, std::function<void()> work) override {
        auto token = CancelHandle::make();
        addTo(core, delay, detail::releasedOnCancel(token, std::move(work)), token);
        return token;
    }

    const std::string& label() const override { return label_; }

    bool isCurrent() const override {
        const Executor* running = detail::runningExecutor();
        return running == this || (running == nullptr && std::this_thread::get_id() == mainThread_.load());
    }

    QueueCore core;

  private:
    std::string label_ = "main";
    std::atomic<std::thread::id>& mainThread_;
};

[[noreturn]] void abortOnMain() {
    std::fputs("runtime: runOnMainAndWait called on the main queue (would deadlock)\n", stderr);
    std::abort();
}

// What a waiter learns of one posted item: whether it ran, and when it is gone (run, or
// dropped unrun by a queue that has ended).
struct PostedWait {
    std::mutex m;
    std::condition_variable cv;
    bool gone = false;
    bool ran = false;
    std::exception_ptr error;
};

// Held by the posted item only: its end, however it comes, wakes the waiter.
struct GoneSignal {
    explicit GoneSignal(std::shared_ptr<PostedWait> w) : wait(std::move(w)) {}
    GoneSignal(const GoneSignal&) = delete;
    GoneSignal& operator=(const GoneSignal&) = delete;
    std::shared_ptr<PostedWait> wait;
    ~GoneSignal() {
        std::lock_guard lock(wait->m);
        wait->gone = true;
        wait->cv.notify_all();
    }
};

// Posts `work` to `on` and blocks until it has run or been dropped, for at most `limit` (none:
// no limit). Returns whether it ran, with what it threw.
std::shared_ptr<PostedWait> postAndWaitFor(Executor& on, std::function<void()> work, std::optional<Duration> limit) {
    auto wait = std::make_shared<PostedWait>();
    auto signal = std::make_shared<GoneSignal>(wait);
    on.post([wait, signal, work = std::move(work)] {
        std::exception_ptr error;
        try {
            if (work) work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(wait->m);
        wait->ran = true;
        wait->error = error;
    });
    signal.reset();
    std::unique_lock lock(wait->m);
    if (limit) wait->cv.wait_for(lock, clampDelay(*limit), [&] { return wait->gone; });
    else wait->cv.wait(lock, [&] { return wait->gone; });
    return wait;
}

// Posts `work` to `on` and blocks until it has run; rethrows what it threw. Returns without
// running it when `on` has ended and dropped it.
void postAndWait(Executor& on, const std::function<void()>& work) {
    auto wait = postAndWaitFor(on, work, std::nullopt);
    std::lock_guard lock(wait->m);
    if (wait->error) std::rethrow_exception(wait->error);
}

} // namespace

void Runtime::runOnMainAndWait(const std::function<void()>& work) {
    if (main().isCurrent()) abortOnMain();
    postAndWait(main(), work);
}

void Runtime::runOnQueueAndWait(Executor& queue, const std::function<void()>& work) {
    if (queue.isCurrent()) {
        std::fprintf(stderr, "runtime: runOnQueueAndWait called on %s itself (would deadlock)\n",
                     queue.label().c_str());
        std::abort();
    }
    postAndWait(queue, work);
}

bool Runtime::drain(Executor& queue, Duration limit) {
    if (queue.isCurrent()) {
        std::fprintf(stderr, "runtime: drain called on %s itself (would deadlock)\n", queue.label().c_str());
        std::abort();
    }
    auto wait = postAndWaitFor(queue, {}, limit);
    std::lock_guard lock(wait->m);
    return wait->ran;
}

Runtime& current() {
    if (Runtime* r = installed.load()) return *r;
    return RealRuntime::process();
}

Runtime* install(Runtime* r) { return installed.exchange(r); }

Executor& mainQueue() { return current().main(); }
std::shared_ptr<Executor> makeSerialQueue(std::string label) { return current().makeSerialQueue(std::move(label)); }
Clock& clock() { return current().clock(); }
void runOnMainAndWait(const std::function<void()>& work) { current().runOnMainAndWait(work); }
void runOnQueueAndWait(Executor& queue, const std::function<void()>& work) { current().runOnQueueAndWait(queue, work); }
bool drain(Executor& queue, Duration limit) { return current().drain(queue, limit); }

struct RealRuntime::Impl {
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    MainQueue main{mainThread};
    SystemClock clock;
    bool quitRequested = false; // guarded by main.core.mutex()
    std::mutex hookMutex;
    std::function<void()> hook;
    std::thread waker;
    std::shared_ptr<Workers> workers = std::make_shared<Workers>();
};

RealRuntime::RealRuntime() : impl_(std::make_unique<Impl>()) {}

RealRuntime::~RealRuntime() {
    impl_->main.core.stopWaker();
    if (impl_->waker.joinable()) impl_->waker.join();
    impl_->main.core.stop();
}

RealRuntime& RealRuntime::process() {
    // Never destroyed: work may still be posted to it while the process exits.
    static RealRuntime* runtime = new RealRuntime();
    return *runtime;
}

Executor& RealRuntime::main() { return impl_->main; }

std::shared_ptr<Executor> RealRuntime::makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label), impl_->workers);
}

void RealRuntime::runDetached(std::string label, std::function<void()> work) {
    impl_->workers->start(std::move(label), nullptr, std::move(work), impl_->workers);
}

bool RealRuntime::endWorkers(Duration limit) { return impl_->workers->end(limit); }

std::vector<std::string> RealRuntime::runningWorkers() const { return impl_->workers->running(); }

Clock& RealRuntime::clock() { return impl_->clock; }

void RealRuntime::runMainLoop() {
    impl_->mainThread.store(std::this_thread::get_id());
    impl_->main.core.runLoop(&impl_->main, &impl_->quitRequested);
    std::lock_guard lock(impl_->main.core.mutex());
    impl_->quitRequested = false;
}

void RealRuntime::quit() {
    {
        std::lock_guard lock(impl_->main.core.mutex());
        impl_->quitRequested = true;
    }
    impl_->main.core.notifyAll();
}

void RealRuntime::setMainWakeHook(std::function<void()> hook) {
    impl_->mainThread.store(std::this_thread::get_id());
    {
        std::lock_guard lock(impl_->hookMutex);
        impl_->hook = std::move(hook);
    }
    if (!impl_->waker.joinable()) {
        impl_->waker = std::thread([impl = impl_.get()] {
            pthread_setname_np(pthread_self(), "main-waker");
            impl->main.core.runWaker([impl] {
                std::lock_guard lock(impl->hookMutex);
                return impl->hook;
            });
        });
    }
    impl_->main.core.rearmWaker();
}

std::optional<Duration> RealRuntime::drainMain() { return impl_->main.core.drain(&impl_->main); }

} // namespace runtime
