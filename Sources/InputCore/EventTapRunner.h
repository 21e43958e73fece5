#pragma once
// Connects the remap engine to the live event stream: an event tap on a thread of its own
// turns each key, modifier-key and extra-mouse-button event into an InputEvent, asks the
// engine, posts the decision's emits and drops or passes the live event (with added
// modifiers). It keeps the frontmost application for scope matching, runs the hold timer,
// inverts wheel scrolling on request, counts the keyboard types it sees, and takes inputs
// that do not come through the tap (Logitech buttons) through process().

#include "InputCore/RemapEngine.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::events {
class EventSystem;
class EventTap;
class RunLoop;
class SystemEvent;
enum class SystemEventType : std::uint32_t;
} // namespace platform::events

namespace inputcore {

class EventPoster;
class InputHost;

class EventTapRunner : public std::enable_shared_from_this<EventTapRunner> {
  public:
    enum class StartResult { running, needsAccessibility, needsInputMonitoring, failed };

    // Every argument is required: the tap is made in `events`, the Mac the poster posts into.
    static std::shared_ptr<EventTapRunner> make(std::shared_ptr<RemapEngine> engine,
                                                std::shared_ptr<EventPoster> poster, std::shared_ptr<InputHost> host,
                                                std::shared_ptr<platform::events::EventSystem> events);
    ~EventTapRunner();
    EventTapRunner(const EventTapRunner&) = delete;
    EventTapRunner& operator=(const EventTapRunner&) = delete;

    // Running at once when a tap exists; otherwise checks the grants and makes the tap and its
    // thread; the tap is live when this returns running. Main thread.
    StartResult start();
    // Removes the tap and its thread and releases everything the engine holds, posting the
    // releases. Harmless when stopped. Main thread.
    void stop();
    bool isRunning() const;

    void setInvertWheel(bool invert);
    std::map<std::int64_t, std::int64_t> keyboardTypesSeen() const; // keyboard type → events seen
    std::int64_t eventsSeen() const;                                // foreign events that reached the tap

    // An input that did not come through the tap: handled, its emits posted, the hold timer
    // re-armed. Whether it would be dropped or given modifiers has no meaning here.
    void process(const InputEvent& event);

    // Pauses or resumes remapping (pausing releases everything held), and releases everything
    // held (a device went away, the rules were reloaded), posting the releases in order with
    // every other decision.
    void setPaused(bool paused);
    void releaseAll();

  private:
    EventTapRunner(std::shared_ptr<RemapEngine> engine, std::shared_ptr<EventPoster> poster,
                   std::shared_ptr<InputHost> host, std::shared_ptr<platform::events::EventSystem> events);
    bool callback(platform::events::SystemEventType type, platform::events::SystemEvent& event);
    void scheduleTick();
    // Decides (under the step lock) and posts the emits in the order they were decided:
    // emits decided while another thread is posting are posted by that thread after its own,
    // so a release can never overtake the press it releases.
    template <class Decide> void step(Decide&& decide);
    void drain();
    void countKeyboard(std::int64_t type);
    static double uptime();

    const std::shared_ptr<RemapEngine> engine_;
    const std::shared_ptr<EventPoster> poster_;
    const std::shared_ptr<InputHost> host_;
    const std::shared_ptr<platform::events::EventSystem> events_;

    // Written by start and stop on the main thread; the tap thread only reads tap_, and only
    // while the thread runs.
    std::shared_ptr<platform::events::EventTap> tap_;
    std::thread thread_;
    std::shared_ptr<platform::events::RunLoop> runLoop_;
    runtime::Subscription observer_;

    mutable std::mutex lock_;
    std::optional<std::string> frontBundle_;
    bool invertWheel_ = false;
    std::uint64_t timerGen_ = 0;
    std::int64_t eventsSeen_ = 0;
    std::map<std::int64_t, std::int64_t> seenKeyboards_;

    std::mutex stepLock_; // taken before lock_, never while posting
    std::deque<std::vector<Emit>> outbox_;
    bool draining_ = false;

    std::shared_ptr<runtime::Executor> timerQueue_;
};

} // namespace inputcore
