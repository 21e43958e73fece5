#pragma once
// Event sources, event creation, posting and event taps of the simulated Mac.
//
// Events flow from the hardware (or a post) through the taps in order, HID-level taps first,
// then session taps, then annotated-session taps, and reach the applications. A tap's callback
// runs on the run loop its port was added to and may change the event or drop it; the event
// waits for the answer. A post at the HID level passes every tap, the poster's own included.
//
// What the taps let through then goes where the window server sends it: a key-down that matches
// a registered hot key goes to the hot key's application (and its key-up with it), not to the
// front app; a key typed into a given key window goes to that window (see injectInto); other
// keyboard events go to the application whose panel is the key window while it has one;
// everything else reaches the front application.

#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Events/RunLoop.h"
#include "Platform/Events/SystemEvent.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace platform::events {

// Whose key state a source's events start from.
enum class EventSourceState : std::int32_t {
    privateState = -1,
    combinedSessionState = 0,
    hidSystemState = 1,
};

struct EventSource {
    EventSourceState state = EventSourceState::hidSystemState;
};

enum class TapLocation { hid, session, annotatedSession };
enum class TapPlacement { headInsert, tailAppend };
enum class TapOptions { defaultTap, listenOnly };

// Returns false to drop the event. For tapDisabledByTimeout and tapDisabledByUserInput the
// event is a null event and the answer is not looked at.
using EventTapCallback = std::function<bool(SystemEventType type, SystemEvent& event)>;

// The port of one event tap.
class EventTap {
  public:
    virtual ~EventTap() = default;
    virtual void enable(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // After this no callback starts; a tap cannot be made valid again.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    // The tap's events are delivered on that run loop's thread from now on.
    virtual void addToRunLoop(std::shared_ptr<RunLoop> loop) = 0;
};

class EventSystem {
  public:
    virtual ~EventSystem() = default;

    // Absent when the source cannot be made.
    virtual std::optional<EventSource> createSource(EventSourceState state) = 0;
    // A null event at the pointer's location (a null source is allowed).
    virtual std::optional<SystemEvent> createEvent(const EventSource* source) = 0;
    // A key-down or key-up; its flags are the source state's modifiers.
    virtual std::optional<SystemEvent> createKeyboardEvent(const EventSource* source, std::uint16_t keyCode,
                                                           bool keyDown) = 0;
    virtual std::optional<SystemEvent> createMouseEvent(const EventSource* source, SystemEventType type,
                                                        EventLocation location, std::uint32_t button) = 0;
    // A system-defined event (the form media keys take).
    virtual std::optional<SystemEvent> createSystemDefinedEvent(EventLocation location, std::uint64_t modifierFlags,
                                                                double timestamp, std::int64_t windowNumber,
                                                                std::int16_t subtype, std::int64_t data1,
                                                                std::int64_t data2) = 0;
    virtual void post(TapLocation location, const SystemEvent& event) = 0;
    // Absent when the tap cannot be made. The tap starts disabled.
    virtual std::shared_ptr<EventTap> createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                                std::uint64_t eventsOfInterest, EventTapCallback callback) = 0;
};

// Thread-safe.
class SimulatedEventSystem final : public EventSystem, public std::enable_shared_from_this<SimulatedEventSystem> {
  public:
    static std::shared_ptr<SimulatedEventSystem> make();

    std::optional<EventSource> createSource(EventSourceState state) override;
    std::optional<SystemEvent> createEvent(const EventSource* source) override;
    std::optional<SystemEvent> createKeyboardEvent(const EventSource* source, std::uint16_t keyCode,
                                                   bool keyDown) override;
    std::optional<SystemEvent> createMouseEvent(const EventSource* source, SystemEventType type, EventLocation location,
                                                std::uint32_t button) override;
    std::optional<SystemEvent> createSystemDefinedEvent(EventLocation location, std::uint64_t modifierFlags,
                                                        double timestamp, std::int64_t windowNumber,
                                                        std::int16_t subtype, std::int64_t data1,
                                                        std::int64_t data2) override;
    void post(TapLocation location, const SystemEvent& event) override;
    std::shared_ptr<EventTap> createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                        std::uint64_t eventsOfInterest, EventTapCallback callback) override;

    // ---- The hardware and the rest of the world ----

    // A hardware event enters at the HID level, stamped with the current uptime. Returns when
    // it, and everything posted meanwhile, has passed the taps.
    void inject(SystemEvent event);
    // A hardware keyboard event typed into a window that is the key window (the app's own, for
    // the person's real keyboard): it passes the taps and the hot keys as inject() does, and
    // what they let through goes to `window` (called on the delivering thread), not to a key
    // panel or the front app; so do the events a tap posts while it handles this one. Returns
    // when it, and everything posted meanwhile, has passed the taps.
    using Receiver = std::function<void(const SystemEvent&)>;
    void injectInto(SystemEvent event, Receiver window);
    // What reached the applications, in order.
    std::vector<SystemEvent> delivered() const;
    std::vector<SystemEvent> takeDelivered();
    std::size_t droppedCount() const; // dropped by a tap

    // Where an event went once the taps let it through.
    enum class Destination {
        frontApp,  // the front application
        keyPanel,  // the application whose panel is the key window
        hotKey,    // a registered hot key's application, as a hot-key event
        keyWindow, // the window the key was typed into (injectInto)
    };
    struct Arrival {
        SystemEvent event;
        Destination to = Destination::frontApp;
        bool operator==(const Arrival&) const = default;
    };
    // Every event the taps let through, in order, with where it went (delivered() leaves out
    // the hot keys, which reach no application as key events).
    std::vector<Arrival> arrivals() const;

    // The window server's hot keys: a key-down whose key code and modifiers (Command, Shift,
    // Option and Control as the Carbon mask; caps lock, fn and the keypad bit do not count)
    // match one goes to it, and so does that key's key-up and its repeats; none: no hot keys.
    void useHotKeys(std::shared_ptr<SimulatedHotKeys> hotKeys);
    // An application whose panel can be the key window while another application is in front:
    // each keyboard event is offered to `take` (called on the delivering thread), which
    // answers whether its key panel took it; an event it does not take reaches the front app.
    // None: no such application.
    void setKeyPanelOwner(std::function<bool(const SystemEvent&)> take);
    // What the front application does with the events that reach it (called on the
    // delivering thread, after delivered() lists the event); none: nothing.
    void setFrontApp(std::function<void(const SystemEvent&)> receive);

    void setPointerLocation(EventLocation at);
    EventLocation pointerLocation() const;
    // The keyboard type synthesised keyboard events carry.
    void setKeyboardType(std::uint32_t type);

    // Taps that are valid, and of those the enabled ones.
    std::size_t tapCount() const;
    std::size_t enabledTapCount() const;

    // Faults.
    void failNextSourceCreation();
    void failNextEventCreations(std::size_t count);
    void failNextTapCreation();
    // The system switches every enabled tap off (its callback was too slow, or user input
    // asked for it) and tells each one on its run loop.
    void disableTaps(bool byTimeout);

  private:
    SimulatedEventSystem() = default;
    class Tap;
    struct Queued {
        SystemEvent event;
        TapLocation entry;
        std::shared_ptr<const Receiver> window; // none: where the window server sends it
    };

    bool takeCreationFault();
    SystemEvent stamped(SystemEventType type) const;
    void enqueue(Queued q, bool waitUntilDone);
    void pump();
    void deliver(Queued q);
    // The window server's step after the taps: whether a hot key takes the event.
    bool takenByHotKey(const SystemEvent& event);

    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::deque<Queued> queue_;
    bool pumping_ = false;
    std::thread::id pumpThread_;
    std::vector<std::shared_ptr<Tap>> taps_; // in order within each location
    std::vector<SystemEvent> delivered_;
    std::vector<Arrival> arrivals_;
    std::shared_ptr<SimulatedHotKeys> hotKeys_;
    std::set<std::uint16_t> hotKeysDown_; // keys whose key-down went to a hot key
    std::function<bool(const SystemEvent&)> keyPanel_;
    std::function<void(const SystemEvent&)> frontApp_;
    std::size_t dropped_ = 0;
    std::uint64_t hardwareFlags_ = 0;
    EventLocation pointer_;
    std::uint32_t keyboardType_ = 40;
    bool failSource_ = false;
    std::size_t failEvents_ = 0;
    bool failTap_ = false;
};

// The process's event system (the simulated Mac's unless one was installed).
std::shared_ptr<EventSystem> eventSystem();
// Installs `system` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<EventSystem> installEventSystem(std::shared_ptr<EventSystem> system);

} // namespace platform::events
