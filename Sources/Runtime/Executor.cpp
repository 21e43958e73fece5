/*
 * Carries cancellation from a handle to the work waiting behind it, and builds repeating timers on
 * that. Copies of a handle share one State with two slots: the user's function and a release that
 * empties a delayed item's box. repeatEvery chains delayed items, hooking the outer handle to the
 * newest one. A thread-local pointer records whose work the thread is running.
 */
#include "Runtime/Executor.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace runtime {

struct CancelHandle::State {
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::function<void()> onCancel;
    std::function<void()> release; // the executor's own slot: drops the item's work
};

CancelHandle CancelHandle::make() {
    CancelHandle h;
    h.state_ = std::make_shared<State>();
    return h;
}

void CancelHandle::cancel() const {
    if (!state_) return;
    std::function<void()> fn, release;
    {
        std::lock_guard lock(state_->m);
        // The first caller alone gets past this; taking both slots under the same lock means
        // neither can run twice.
        if (state_->cancelled.exchange(true)) return;
        fn = std::move(state_->onCancel);
        state_->onCancel = nullptr;
        release = std::move(state_->release);
        state_->release = nullptr;
    }
    // Both run after the lock is gone, so they may use this handle again without deadlock.
    if (release) release();
    if (fn) fn();
}

std::function<void()> detail_releasedOnCancel(const CancelHandle& token, std::function<void()> work) {
    if (!token.state_) return work;
    struct Box {
        std::mutex m;
        std::function<void()> work;
    };
    auto box = std::make_shared<Box>();
    box->work = std::move(work);
    {
        std::lock_guard lock(token.state_->m);
        if (!token.state_->cancelled.load()) {
            // Weak, so that a handle kept for long does not keep the work and its captures alive
            // after the item is gone.
            token.state_->release = [weak = std::weak_ptr<Box>(box)] {
                std::function<void()> dropped;
                if (auto b = weak.lock()) {
                    std::lock_guard l(b->m);
                    dropped = std::move(b->work);
                    b->work = nullptr;
                }
                // `dropped` (and what it captured) goes here, outside the box's lock.
            };
        } else {
            box->work = nullptr;
        }
    }
    return [box] {
        std::function<void()> w;
        {
            std::lock_guard l(box->m);
            // Moved out before running: a cancel during the run finds the box empty and cannot
            // destroy the running function.
            w = std::move(box->work);
            box->work = nullptr;
        }
        if (w) w();
    };
}

bool CancelHandle::isCancelled() const { return state_ && state_->cancelled.load(); }

void CancelHandle::onCancel(std::function<void()> fn) const {
    if (!state_ || !fn) return;
    {
        std::lock_guard lock(state_->m);
        if (!state_->cancelled.load()) {
            state_->onCancel = std::move(fn);
            return;
        }
    }
    fn();
}

namespace {

struct Repeat {
    Executor& on;
    Duration interval;
    std::function<void()> work;
    CancelHandle handle;
};

void scheduleNext(const std::shared_ptr<Repeat>& r) {
    // Each round is its own delayed item; cancelling the outer handle cancels the pending one.
    CancelHandle next = r->on.postAfter(r->interval, [r] {
        if (r->handle.isCancelled()) return;
        r->work();
        // The next wait begins when the work ends: 30 ms of work at a 100 ms interval starts about
        // every 130 ms.
        if (!r->handle.isCancelled()) scheduleNext(r);
    });
    // Replaces the previous round's hook. If the handle was cancelled since the check, this runs
    // at once and cancels the new item.
    r->handle.onCancel([next] { next.cancel(); });
}

thread_local Executor* tlsRunning = nullptr;

} // namespace

CancelHandle repeatEvery(Executor& on, Duration interval, std::function<void()> work) {
    if (interval.count() <= 0) throw std::invalid_argument("repeatEvery: interval must be positive");
    auto r = std::make_shared<Repeat>(Repeat{on, interval, std::move(work), CancelHandle::make()});
    scheduleNext(r);
    return r->handle;
}

namespace detail {
Executor* runningExecutor() { return tlsRunning; }
// Keeps the outer value, so nested scopes restore it when they end in reverse order.
RunningExecutorScope::RunningExecutorScope(Executor* e) : previous_(tlsRunning) { tlsRunning = e; }
RunningExecutorScope::~RunningExecutorScope() { tlsRunning = previous_; }
} // namespace detail

} // namespace runtime
