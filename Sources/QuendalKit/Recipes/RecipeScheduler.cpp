/*
 * Puts delayed work on the runtime's main queue; the returned closure holds its own cancel handle,
 * so it outlives the call.
 */
#include "QuendalKit/Recipes/RecipeScheduler.h"

#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"

namespace quendalkit {

RecipeScheduler::Cancel MainQueueScheduler::schedule(double seconds, std::function<void()> work) {
    runtime::CancelHandle handle = runtime::mainQueue().postAfter(runtime::seconds(seconds), std::move(work));
    return [handle] { handle.cancel(); };
}

} // namespace quendalkit
