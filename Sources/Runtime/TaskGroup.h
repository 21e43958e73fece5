#pragma once
// Child tasks started together and awaited together.
//
//   std::vector<runtime::Task<Row>> children;
//   for (const auto& item : items) children.push_back(probe(item));
//   std::vector<Row> rows = co_await runtime::allOf(std::move(children));  // in finishing order
//
// Every child is spawned on the awaiting task's executor and runs concurrently with the others
// (each suspends on its own waits). Cancelling the awaiting task cancels every child; the await
// still ends only when all of them have finished, so nothing outlives it. When a child throws,
// the first error (in finishing order) is rethrown once all have finished.

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "Runtime/CancelHook.h"
#include "Runtime/Task.h"

namespace runtime {

template <class T> struct AllOfAwaiter {
    struct Shared {
        std::mutex m;
        std::vector<TaskHandle> handles;
        std::vector<T> results;
        std::exception_ptr error;
        std::size_t left = 0;
        void cancelAll() {
            std::vector<TaskHandle> copy;
            {
                std::lock_guard lock(m);
                copy = handles;
            }
            for (auto& handle : copy) handle.cancel();
        }
    };

    std::vector<Task<T>> children;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    detail::TaskContext* ctx = nullptr;

    bool await_ready() const noexcept { return children.empty(); }

    template <class P> void await_suspend(std::coroutine_handle<P> h) {
        ctx = h.promise().context;
        auto self = ctx->shared_from_this();
        shared->left = children.size();
        shared->results.reserve(children.size());
        auto done = [shared = shared, self, h](std::expected<T, std::exception_ptr> result) {
            bool last = false;
            {
                std::lock_guard lock(shared->m);
                if (result) shared->results.push_back(std::move(*result));
                else if (!shared->error) shared->error = result.error();
                last = --shared->left == 0;
            }
            if (last) self->executor().post([self, h] { self->resume(h); });
        };
        {
            std::lock_guard lock(shared->m);
            for (auto& child : children) shared->handles.push_back(spawn(self->executor(), std::move(child), done));
        }
        children.clear();
        if (!detail::armCancelHook(*ctx, [shared = shared] { shared->cancelAll(); })) shared->cancelAll();
    }

    std::vector<T> await_resume() {
        if (ctx) detail::disarmCancelHook(*ctx);
        if (shared->error) std::rethrow_exception(shared->error);
        return std::move(shared->results);
    }
};

// Awaits all of `children`; their values in the order they finished.
template <class T> AllOfAwaiter<T> allOf(std::vector<Task<T>> children) { return AllOfAwaiter<T>{std::move(children)}; }

} // namespace runtime
