#pragma once
// Drains the runtime's main queue on the Qt event loop: while one exists, main-queue work
// (posted work, due timers) runs on the thread of the QApplication between Qt's own events.

#include <memory>

namespace runtime {
class RealRuntime;
}

namespace viewkitqt {

class MainQueueBridge {
  public:
    // Call on the main thread, after the QApplication exists.
    explicit MainQueueBridge(runtime::RealRuntime& runtime);
    // Removes the hook; work still queued stays for whoever drains the queue next.
    ~MainQueueBridge();
    MainQueueBridge(const MainQueueBridge&) = delete;
    MainQueueBridge& operator=(const MainQueueBridge&) = delete;

    struct State;

  private:
    runtime::RealRuntime& runtime_;
    std::shared_ptr<State> state_;
};

} // namespace viewkitqt
