#pragma once
// The runtime: the main queue, labelled serial queues and the clock, reached through current().
// Production code uses the free functions below; tests install a TestRuntime (TestRuntime.h).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/Clock.h"
#include "Runtime/Executor.h"

namespace runtime {

class Runtime {
  public:
    virtual ~Runtime() = default;
    virtual Executor& main() = 0;
    // A new serial queue. Work still pending when the last reference goes is dropped unrun.
    virtual std::shared_ptr<Executor> makeSerialQueue(std::string label) = 0;
    virtual Clock& clock() = 0;
    // Runs `work` on the main queue and returns when it has run (rethrowing what it threw).
    // Aborts when called on the main queue, where it could only deadlock.
    virtual void runOnMainAndWait(const std::function<void()>& work);
    // Runs `work` on `queue` after the work posted to it before, and returns when it has run
    // (rethrowing what it threw). Aborts when called on `queue` itself, where it could only
    // deadlock.
    virtual void runOnQueueAndWait(Executor& queue, const std::function<void()>& work);
    // Waits until the work posted to `queue` before the call has run, for at most `limit`. True
    // when it has; false when the limit passed first or the queue has ended. Aborts when called
    // on `queue` itself.
    virtual bool drain(Executor& queue, Duration limit);
};

Runtime& current(); // the installed runtime, else the process's real runtime
// Installs `r` as current() (nullptr restores the process's real runtime); returns the previous
// one (nullptr when that was the process default). TestRuntime does this by itself.
Runtime* install(Runtime* r);

Executor& mainQueue(); // current().main()
std::shared_ptr<Executor> makeSerialQueue(std::string label);
Clock& clock();
void runOnMainAndWait(const std::function<void()>& work);                   // aborts when called on the main queue
void runOnQueueAndWait(Executor& queue, const std::function<void()>& work); // aborts on `queue` itself
bool drain(Executor& queue, Duration limit);                                // aborts on `queue` itself

// The real runtime. Each serial queue runs on its own worker thread; timers use the monotonic
// clock. The main queue is drained by whoever owns the main thread, either
//   - runMainLoop(), which runs main work until quit() is called (from any thread), or
//   - an event loop (Qt): setMainWakeHook(fn) installs fn, which is called from a helper thread
//     whenever main work is due; fn must arrange for drainMain() to be called on the main thread.
// main().isCurrent() is true on the main thread: the constructing thread, or the thread that last
// called runMainLoop() or setMainWakeHook().
class RealRuntime final : public Runtime {
  public:
    RealRuntime();
    ~RealRuntime() override; // drops pending main work; serial queues stop with their last owner
    RealRuntime(const RealRuntime&) = delete;
    RealRuntime& operator=(const RealRuntime&) = delete;

    static RealRuntime& process(); // the process's real runtime (what current() falls back to)

    Executor& main() override;
    std::shared_ptr<Executor> makeSerialQueue(std::string label) override;
    Clock& clock() override;

    void runMainLoop(); // blocks; returns after quit()
    void quit();        // makes runMainLoop() return after the work it is running

    // Pass an empty function to remove the hook. The hook must not block.
    void setMainWakeHook(std::function<void()> hook);
    // Runs the main work due now (not work posted while draining; the hook fires again for it).
    // Returns the delay until the next delayed main work, or nullopt when none is waiting.
    std::optional<Duration> drainMain();

    // Runs blocking `work` on a thread of its own, which endWorkers() waits for.
    void runDetached(std::string label, std::function<void()> work);
    // Ends the run's workers, before the process tears down what they use: every serial queue
    // made here drops the work still pending (and what is posted later), each worker ends once
    // the item it runs has finished, and detached work runs to its end. Waits for all of them,
    // at most `limit`, and joins their threads, also those of queues let go on their own thread.
    // True when every worker has ended.
    bool endWorkers(Duration limit);
    // The labels of the workers still running.
    std::vector<std::string> runningWorkers() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace runtime
