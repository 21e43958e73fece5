// A small spin lock for real-time hand-overs. The real-time side only ever
// calls try_lock() and never waits; the control side spins (yielding) in
// lock(), which only ever waits for the few instructions of a hand-over.
#pragma once

#include <atomic>
#include <thread>

namespace audiocore {

class UnfairLock {
  public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    bool try_lock() noexcept {
        return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire);
    }

    void lock() noexcept {
        while (!try_lock()) std::this_thread::yield();
    }

    void unlock() noexcept { held_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> held_{false};
};

} // namespace audiocore
