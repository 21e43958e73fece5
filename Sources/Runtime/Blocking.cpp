/*
 * Chooses where blocking work goes by the type of the current runtime, so that a test keeps it on
 * its own main queue.
 */
#include "Runtime/Blocking.h"

#include <thread>

#include "Runtime/TestRuntime.h"

namespace runtime {

void runDetached(std::function<void()> work) {
    if (auto* test = dynamic_cast<TestRuntime*>(&current())) {
        test->main().post(std::move(work));
        return;
    }
    if (auto* real = dynamic_cast<RealRuntime*>(&current())) {
        real->runDetached("gg.varn.quendal.blocking", std::move(work));
        return;
    }
    // Neither runtime matched, so nothing keeps track of this thread.
    std::thread(std::move(work)).detach();
}

} // namespace runtime
