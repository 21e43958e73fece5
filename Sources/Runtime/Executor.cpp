#include "Runtime/Executor.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace runtime {

struct CancelHandle::State {
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::function<void()> onCancel;
};

CancelHandle CancelHandle::make() {
    CancelHandle h;
    h.state_ = std::make_shared<State>();
    return h;
}

void CancelHandle::cancel() const {
    if (!state_) return;
    std::function<void()> fn;
    {
        std::lock_guard lock(state_->m);
        if (state_->cancelled.exchange(true)) return;
        fn = std::move(state_->onCancel);
        state_->onCancel = nullptr;
    }
    if (fn) fn();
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
        if (!r->handle.isCancelled()) scheduleNext(r);
    });
    r->handle.onCancel([next] { next.cancel(); });
}

thread_local Executor* tlsRunning = nullptr;

}  // namespace

CancelHandle repeatEvery(Executor& on, Duration interval, std::function<void()> work) {
    if (interval.count() <= 0) throw std::invalid_argument("repeatEvery: interval must be positive");
    auto r = std::make_shared<Repeat>(Repeat{on, interval, std::move(work), CancelHandle::make()});
    scheduleNext(r);
    return r->handle;
}

namespace detail {
Executor* runningExecutor() { return tlsRunning; }
RunningExecutorScope::RunningExecutorScope(Executor* e) : previous_(tlsRunning) { tlsRunning = e; }
RunningExecutorScope::~RunningExecutorScope() { tlsRunning = previous_; }
}  // namespace detail

}  // namespace runtime
