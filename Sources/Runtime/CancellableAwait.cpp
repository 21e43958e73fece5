/*
 * Fills and clears a task's single wake slot under the control's lock; a hook is stored only if
 * the cancelled flag is still unset there.
 */
#include "Runtime/CancellableAwait.h"

namespace runtime::detail {

bool armCancelHook(TaskContext& ctx, std::function<void()> hook) {
    TaskControl& control = ctx.control();
    std::lock_guard lock(control.m);
    if (control.cancelled.load()) return false;
    control.wake = std::move(hook);
    return true;
}

void disarmCancelHook(TaskContext& ctx) {
    TaskControl& control = ctx.control();
    std::lock_guard lock(control.m);
    control.wake = nullptr;
}

}  // namespace runtime::detail
