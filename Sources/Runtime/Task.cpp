/*
 * Ends a coroutine's sleep by timer or by cancellation. beginSleep arms the timer and stores a
 * wake function in the shared control block. Whichever of timer and cancel() comes first resumes
 * the coroutine, and endSleep then throws if the flag is set.
 */
#include "Runtime/Task.h"

namespace runtime {

void TaskHandle::cancel() {
    if (!control_) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(control_->m);
        if (control_->done.load()) return;
        control_->cancelled.store(true);
        // Moved out to run after the unlock, since it calls the executor and may free the task.
        wake = std::move(control_->wake);
        control_->wake = nullptr;
    }
    if (wake) wake();
}

bool TaskHandle::isDone() const { return control_ && control_->done.load(); }
bool TaskHandle::isCancelled() const { return control_ && control_->cancelled.load(); }

namespace detail {

namespace {
struct SleepState {
    std::atomic<bool> fired{false}; // the timer or the cancel got there first
    CancelHandle timer;
};
} // namespace

bool beginSleep(TaskContext& ctx, std::coroutine_handle<> h, Duration d) {
    TaskControl& control = ctx.control();
    std::lock_guard lock(control.m);
    // cancel() sets the flag under this lock, so it is either seen here or finds wake installed.
    if (control.cancelled.load()) return false;
    auto self = ctx.shared_from_this();
    auto sleep = std::make_shared<SleepState>();
    sleep->timer = ctx.executor().postAfter(d, [self, h, sleep] {
        if (sleep->fired.exchange(true)) return;
        self->resume(h);
    });
    // Weak, because the context owns the control block holding this function; a strong reference
    // would form a cycle.
    control.wake = [weak = std::weak_ptr<TaskContext>(self), h, sleep] {
        if (sleep->fired.exchange(true)) return;
        // Taken before the cancel: cancelling drops the timer's work, which may hold the
        // task's last reference.
        auto s = weak.lock();
        sleep->timer.cancel();
        if (s) s->executor().post([s, h] { s->resume(h); });
    };
    return true;
}

void endSleep(TaskContext& ctx) {
    TaskControl& control = ctx.control();
    {
        std::lock_guard lock(control.m);
        control.wake = nullptr;
    }
    // Also reached without suspending, when beginSleep returned false.
    if (control.cancelled.load()) throw CancelledError{};
}

} // namespace detail
} // namespace runtime
