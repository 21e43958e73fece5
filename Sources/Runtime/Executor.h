#pragma once
// Executors run work items one at a time, in order. The main queue and labelled serial queues
// are executors; get them from Runtime.h (mainQueue(), makeSerialQueue()).

#include <functional>
#include <memory>
#include <string>

#include "Runtime/Clock.h"

namespace runtime {

// Cancels delayed or repeating work. Copyable; all copies share one token. Destroying a handle
// does NOT cancel. A default-constructed handle has no token: cancel() does nothing.
class CancelHandle {
  public:
    CancelHandle() = default;
    static CancelHandle make(); // a fresh, uncancelled token

    void cancel() const;                                                 // idempotent, thread-safe
    bool isCancelled() const;                                            // false for a handle without a token
    explicit operator bool() const { return static_cast<bool>(state_); } // has a token

    // Runs `fn` once when the token is cancelled (at once if it already is). One slot: a later
    // call replaces an earlier function that has not run yet.
    void onCancel(std::function<void()> fn) const;

  private:
    friend std::function<void()> detail_releasedOnCancel(const CancelHandle& token, std::function<void()> work);
    struct State;
    std::shared_ptr<State> state_;
};

class Executor {
  public:
    virtual ~Executor() = default;
    // Runs `work` after everything posted before it (FIFO).
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` once `delay` has passed (negative counts as zero), unless cancelled first.
    // Work cancelled while it is waiting, even when already due, does not run.
    virtual CancelHandle postAfter(Duration delay, std::function<void()> work) = 0;
    virtual const std::string& label() const = 0; // "main", "gg.varn.quendal.eq", ...
    virtual bool isCurrent() const = 0;           // true while running work of this executor
};

// Repeating timer: first run after `interval`, then every `interval`, until the handle is
// cancelled (also from inside `work`). `interval` must be positive. `on` must outlive the timer.
CancelHandle repeatEvery(Executor& on, Duration interval, std::function<void()> work);

// For executors: wraps the work of a delayed item so that cancelling `token` drops the work
// (and what it captured) at once, rather than when the item would have come due.
std::function<void()> detail_releasedOnCancel(const CancelHandle& token, std::function<void()> work);

namespace detail {
inline std::function<void()> releasedOnCancel(const CancelHandle& token, std::function<void()> work) {
    return detail_releasedOnCancel(token, std::move(work));
}
// The executor whose work the calling thread is running, or nullptr.
Executor* runningExecutor();
// Marks the calling thread as running work of `e` for this scope (used by executors).
class RunningExecutorScope {
  public:
    explicit RunningExecutorScope(Executor* e);
    ~RunningExecutorScope();
    RunningExecutorScope(const RunningExecutorScope&) = delete;
    RunningExecutorScope& operator=(const RunningExecutorScope&) = delete;

  private:
    Executor* previous_;
};
} // namespace detail

} // namespace runtime
