#include "Runtime/Runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

class SerialQueue final : public Executor {
  public:
    explicit SerialQueue(std::string label) : label_(std::move(label)), core_(std::make_shared<QueueCore>()) {
        thread_ = std::thread([core = core_, self = this, name = threadName(label_)] {
            pthread_setname_np(pthread_self(), name.c_str());
            core->runLoop(self);
        });
    }

    ~SerialQueue() override {
        core_->stop();
        // Destroyed by its own work: the worker finishes that item and exits by itself.
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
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
    std::thread thread_;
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

// Posts `work` to `on` and blocks until it has run; rethrows what it threw.
void postAndWait(Executor& on, const std::function<void()>& work) {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr error;
    on.post([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m);
        finished = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return finished; });
    if (error) std::rethrow_exception(error);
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

struct RealRuntime::Impl {
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    MainQueue main{mainThread};
    SystemClock clock;
    bool quitRequested = false; // guarded by main.core.mutex()
    std::mutex hookMutex;
    std::function<void()> hook;
    std::thread waker;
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
    return std::make_shared<SerialQueue>(std::move(label));
}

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
