#pragma once
// co_await awaitCancellable<T>(start, onCancel): awaitCallback (Task.h) whose wait the task's
// cancellation can end. `start` gets a `resume` function, as with awaitCallback. While the task
// waits, cancelling it runs `onCancel` once, on the cancelling thread (at once, right after
// `start`, when the task was cancelled before). The hook only asks the operation to stop (abort
// a transfer, say): the operation still calls resume, and the task gets that value. The hook
// does not run once resume has been called.
//
//   auto start = [&](auto resume) { id = session.start(request, resume); };
//   auto stop = [&] { session.cancel(id); };
//   auto awaiter = awaitCancellable<Result>(start, stop);
//   Result r = co_await awaiter;
//
// The g++ 12 note of awaitCallback applies: build the awaiter as a named variable first.

#include <atomic>
#include <functional>
#include <memory>

#include "Runtime/CancelHook.h"
#include "Runtime/Task.h"

namespace runtime {

namespace detail {
// What the hook and the operation share; it outlives the awaiter, which may be gone by the time
// a cancel arrives.
struct CancelWait {
    std::function<void()> stop;
    std::atomic<bool> started{false};   // `start` has returned
    std::atomic<bool> finished{false};  // resume was called
    std::atomic<bool> requested{false}; // the task was cancelled
    std::atomic<bool> stopped{false};   // `stop` ran (it runs at most once)
    void stopOnce() {
        if (finished.load() || stopped.exchange(true)) return;
        if (stop) stop();
    }
};
} // namespace detail

template <class T> struct CancellableAwaiter : CallbackAwaiter<T> {
    std::function<void()> onCancel;
    detail::TaskContext* ctx = nullptr; // the frame lives inside the task, so never longer

    template <class P> void await_suspend(std::coroutine_handle<P> h) {
        ctx = h.promise().context;
        auto wait = std::make_shared<detail::CancelWait>();
        wait->stop = std::move(onCancel);
        // Armed before the operation starts, so that it is never installed after the task has
        // moved on; it stops the operation only once `start` has returned.
        const bool armed = detail::armCancelHook(*ctx, [wait] {
            wait->requested.store(true);
            if (wait->started.load()) wait->stopOnce();
        });
        auto start = std::move(this->start);
        this->start = [start = std::move(start), wait](typename CallbackAwaiter<T>::Resume resume) {
            if constexpr (std::is_void_v<T>) {
                start([resume, wait] {
                    wait->finished.store(true);
                    resume();
                });
            } else {
                start([resume, wait](T v) {
                    wait->finished.store(true);
                    resume(std::move(v));
                });
            }
        };
        CallbackAwaiter<T>::await_suspend(h);
        // From here on the task may already run again: only `wait` is touched.
        wait->started.store(true);
        if (!armed || wait->requested.load()) wait->stopOnce();
    }
    T await_resume() {
        if (ctx) detail::disarmCancelHook(*ctx);
        return CallbackAwaiter<T>::await_resume();
    }
};

template <class T = void>
CancellableAwaiter<T> awaitCancellable(std::function<void(typename CallbackAwaiter<T>::Resume)> start,
                                       std::function<void()> onCancel) {
    CancellableAwaiter<T> a;
    a.start = std::move(start);
    a.onCancel = std::move(onCancel);
    return a;
}

} // namespace runtime
