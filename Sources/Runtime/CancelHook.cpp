#include "Runtime/CancelHook.h"

#include <mutex>

namespace runtime::detail {

// The task's wake slot is the one TaskHandle::cancel() runs; a suspended task waits on one
// thing at a time, so sleeping and these awaiters share it.
bool armCancelHook(TaskContext& ctx, std::function<void()> hook) {
    TaskControl& control = ctx.control();
    std::lock_guard lock(control.m);
    if (control.cancelled.load()) return false;
    control.wake = std::move(hook);
    return true;
}

void disarmCancelHook(TaskContext& ctx) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(ctx.control().m);
        dropped = std::move(ctx.control().wake);
        ctx.control().wake = nullptr;
    }
}

} // namespace runtime::detail
