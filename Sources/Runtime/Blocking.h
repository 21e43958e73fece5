#pragma once
// Blocking work on a worker thread, awaited by a task.
//
//   std::string digest = co_await runtime::runBlocking<std::string>([path](const runtime::CancelHandle& cancelled) {
//       return hashFile(path, cancelled);    // blocks its own thread, never the awaiting executor
//   });
//
// The work runs detached from the awaiting executor (runDetached: a thread of its own; under a
// TestRuntime, main work on the test's thread in virtual time). `cancelled` is cancelled when the awaiting
// task is; the work decides how to stop. The await ends when the work returns, with its value or
// its exception, and resumes on the awaiting task's executor.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Runtime/CancelHook.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"

namespace runtime {

// Runs blocking `work` away from every executor: on a thread of its own, or, while a
// TestRuntime is installed, as main work of that runtime.
void runDetached(std::function<void()> work);

template <class T> struct BlockingAwaiter {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct Shared {
        std::optional<Stored> value;
        std::exception_ptr error;
        CancelHandle cancelled = CancelHandle::make();
    };

    std::function<T(const CancelHandle&)> work;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    detail::TaskContext* ctx = nullptr;

    bool await_ready() const noexcept { return false; }

    template <class P> void await_suspend(std::coroutine_handle<P> h) {
        ctx = h.promise().context;
        auto self = ctx->shared_from_this();
        if (!detail::armCancelHook(*ctx, [shared = shared] { shared->cancelled.cancel(); })) shared->cancelled.cancel();
        runDetached([shared = shared, self, h, work = std::move(work)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    work(shared->cancelled);
                    shared->value.emplace(true);
                } else {
                    shared->value.emplace(work(shared->cancelled));
                }
            } catch (...) {
                shared->error = std::current_exception();
            }
            self->executor().post([self, h] { self->resume(h); });
        });
    }

    T await_resume() {
        detail::disarmCancelHook(*ctx);
        if (shared->error) std::rethrow_exception(shared->error);
        if constexpr (!std::is_void_v<T>) return std::move(*shared->value);
    }
};

template <class T> BlockingAwaiter<T> runBlocking(std::function<T(const CancelHandle&)> work) {
    return BlockingAwaiter<T>{std::move(work)};
}

} // namespace runtime
