#pragma once
// A thread's run loop: the thread calls run() and handles work handed to it from other threads
// until stop(). Event taps deliver their events on the run loop their port was added to; the
// sender waits for the loop's answer, as the window server waits for a tap.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::events {

class RunLoop {
  public:
    // The calling thread's run loop, made on first use.
    static std::shared_ptr<RunLoop> current();

    // Handles work until stop(); returns at once once stopped. Call on the loop's own thread.
    void run();
    // Makes run() return after the work in hand; work still waiting is not run. A stopped loop
    // stays stopped. Any thread.
    void stop();
    bool isRunning() const;
    bool isStopped() const;
    bool isCurrent() const;

    // Runs `work` on the loop's thread and returns when it has run: true. False, without
    // running it, when the loop is stopped before its turn. On the loop's own thread it runs at
    // once.
    bool performAndWait(const std::function<void()>& work);

    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

  private:
    struct Item {
        const std::function<void()>* work;
        bool done = false;
        bool ran = false;
    };

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Item*> items_;
    bool running_ = false;
    bool stopped_ = false;
    std::thread::id thread_;
};

} // namespace platform::events
