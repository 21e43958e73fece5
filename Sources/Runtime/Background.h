#pragma once
// Awaiting one result of blocking work run off the main queue.
//
//   bool moved = co_await runtime::onBackground<bool>([] { return blockingMove(); });
//
// The work runs on a serial queue of its own (labelled "gg.varn.quendal.background"; in a
// TestRuntime on the test's thread in virtual time) and the awaiting task resumes on its own
// executor with the value. Cancelling the task does not stop the work: it runs to its end and
// the task then goes on with the value.

#include <functional>
#include <memory>
#include <type_traits>

#include "Runtime/Runtime.h"
#include "Runtime/Task.h"

namespace runtime {

inline constexpr const char* kBackgroundLabel = "gg.varn.quendal.background";

template <class T> Task<T> onBackground(std::function<T()> work) {
    auto queue = makeSerialQueue(kBackgroundLabel);
    auto start = [queue, work = std::move(work)](typename CallbackAwaiter<T>::Resume resume) {
        // The queue is kept by its own work until that work has run.
        queue->post([queue, work, resume = std::move(resume)] { resume(work()); });
    };
    auto awaiter = awaitCallback<T>(start);
    co_return co_await awaiter;
}

} // namespace runtime
