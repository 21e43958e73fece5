#pragma once
// A runtime for tests: one thread, virtual time. The main queue and every serial queue run on
// the thread that calls advance()/runUntilIdle(); nothing runs by itself and nothing sleeps.
//
//   runtime::TestRuntime rt;                 // now current() until it is destroyed
//   model.start();                           // posts work, arms timers
//   rt.advance(runtime::seconds(2.0));       // runs everything due in the next two seconds

#include <chrono>
#include <functional>
#include <memory>

#include "Runtime/Runtime.h"

namespace runtime {

// Constructing one installs it as current(); the destructor restores the previous one and drops
// work still pending. main().isCurrent() is also true on the test's thread outside any work, so
// the test body acts as the main thread. runOnMainAndWait() runs the work at once, as main;
// runOnQueueAndWait() runs at once the queue's work that is due now and was posted before, then
// the work, as that queue; drain() runs that earlier work alone and returns true.
class TestRuntime final : public Runtime {
  public:
    explicit TestRuntime(double startNow = 0);
    ~TestRuntime() override;
    TestRuntime(const TestRuntime&) = delete;
    TestRuntime& operator=(const TestRuntime&) = delete;

    Executor& main() override;
    std::shared_ptr<Executor> makeSerialQueue(std::string label) override;
    Clock& clock() override; // the manual clock
    void runOnMainAndWait(const std::function<void()>& work) override;
    void runOnQueueAndWait(Executor& queue, const std::function<void()>& work) override;
    bool drain(Executor& queue, Duration limit) override;

    // Runs everything due up to now+by in due-time order (ties: posting order), moving the clock
    // to each item's due time as it runs it; work posted meanwhile runs too if it falls due in
    // the window. Ends with the clock at now+by. Exceptions from work propagate out.
    void advance(Duration by);
    void runUntilIdle(); // advance(0): everything due now, including work posted by that work
    // For work that other threads post (a network reply, a child process's end): runs what is
    // due now until `done()` holds, blocking between turns until something new is posted, for
    // at most `limit` of real time. The virtual clock does not move. Returns done().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
    ManualClock& manualClock();
    std::size_t pendingCount() const; // items waiting to run (cancelled ones not counted)

    struct Core;

  private:
    void runEarlierWorkOf(Executor& queue);

    std::shared_ptr<Core> core_;
    std::unique_ptr<Executor> main_;
    Runtime* previous_ = nullptr;
};

} // namespace runtime
