#pragma once
// View jobs: `.task(...)` with a coroutine, run on the main queue while the view is shown.

#include <exception>
#include <expected>
#include <functional>
#include <utility>

#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include "ViewKit/Element.h"

namespace viewkit::detail {

template <class F> TaskStarter taskStarter(F make) {
    // The coroutine reads its captures through the function object, so that object must live
    // until the job ends, not only until the view's description goes.
    auto fn = std::make_shared<F>(std::move(make));
    return [fn](std::function<void()> done) -> std::function<void()> {
        runtime::TaskHandle handle =
            runtime::spawn(runtime::mainQueue(), (*fn)(),
                           [fn, done = std::move(done)](std::expected<void, std::exception_ptr> result) {
                               if (done) done();
                               if (!result) {
                                   try {
                                       std::rethrow_exception(result.error());
                                   } catch (const runtime::CancelledError&) {
                                       // a job cancelled because its view went away: nothing to report
                                   }
                               }
                           });
        return [handle]() mutable { handle.cancel(); };
    };
}

} // namespace viewkit::detail
