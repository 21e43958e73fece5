#pragma once
// Delayed main-queue work with a way to cancel it: the save bar's 2.0 s save delay and
// its 4.0 s banner expiry, and the venue controller's timed jobs.

#include <functional>

namespace quendalkit {

class RecipeScheduler {
  public:
    using Cancel = std::function<void()>;
    virtual ~RecipeScheduler() = default;
    // Runs `work` on the main queue `seconds` from now (always after the current main-queue
    // work returns, also for 0). The cancel function stops work that has not started;
    // calling it after the work ran, or twice, does nothing.
    virtual Cancel schedule(double seconds, std::function<void()> work) = 0;
};

// The scheduler over the runtime's main queue (virtual time under the test runtime).
class MainQueueScheduler final : public RecipeScheduler {
  public:
    Cancel schedule(double seconds, std::function<void()> work) override;
};

} // namespace quendalkit
