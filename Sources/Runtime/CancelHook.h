#pragma once
// A hook run when a suspended task is cancelled: the building block of awaiters whose wait can
// be cut short or must pass the cancellation on (child tasks, blocking work, network calls).
//
//   bool await_suspend(std::coroutine_handle<P> h) {
//       if (!runtime::detail::armCancelHook(*h.promise().context, [op] { op->cancel(); })) ...;
//   }
//   T await_resume() { runtime::detail::disarmCancelHook(*ctx); ... }
//
// The hook runs at most once, on the thread that cancels the task, possibly while the task is
// being resumed elsewhere: it must only touch state it holds by shared ownership.

#include <functional>

#include "Runtime/Task.h"

namespace runtime::detail {

// Installs `hook` for the time the task of `ctx` is suspended. Returns false, installing
// nothing and running nothing, when the task is already cancelled.
bool armCancelHook(TaskContext& ctx, std::function<void()> hook);
// Removes the hook (if it has not run). Call when the task resumes.
void disarmCancelHook(TaskContext& ctx);

} // namespace runtime::detail
