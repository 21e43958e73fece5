#pragma once
// Posting synthetic input events on the simulated Mac: create a keyboard event from an event
// source, set its flags, and post it at an event tap location. Events this application posts
// for its own remapping carry the marker kQuendalEventMarker ("QUEN") in their user-data field
// so that its event tap can recognise and skip them; events posted on the user's behalf (the
// paste keystroke) carry none. The simulated Mac's poster posts into its event system, so that
// what is posted passes the taps and reaches the apps as typed keys do.

#include "Platform/Events/EventSystem.h"
#include "Platform/Events/HotKeyRegistrar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::events {

inline constexpr std::int64_t kQuendalEventMarker = fourCharCode("QUEN");

// Modifier flags of an event.
inline constexpr std::uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kEventFlagMaskCommand = 0x100000;

// Whose key state an event source starts from.
enum class EventSourceStateID : std::int32_t {
    privateState = -1,
    combinedSessionState = 0, // the combined state of all input sources
    hidSystemState = 1,
};

enum class EventTapLocation { hid, session, annotatedSession };

enum class EventType { keyDown, keyUp, flagsChanged };

struct InputEvent {
    EventType type = EventType::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    EventSourceStateID source = EventSourceStateID::combinedSessionState;
    std::int64_t marker = 0; // the user-data field; kQuendalEventMarker for our own remapped events
    bool operator==(const InputEvent&) const = default;
};

class EventPoster {
  public:
    virtual ~EventPoster() = default;
    // A key-down or key-up event for a virtual key; absent when the event cannot be created.
    virtual std::optional<InputEvent> createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                          bool keyDown) = 0;
    virtual void post(EventTapLocation tap, const InputEvent& event) = 0;
};

// Posts into an event system: a created event carries the source state's modifier flags, and
// a post enters at its tap location with its flags and marker. Thread-safe.
class SystemEventPoster final : public EventPoster {
  public:
    explicit SystemEventPoster(std::shared_ptr<EventSystem> system);

    std::optional<InputEvent> createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                  bool keyDown) override;
    void post(EventTapLocation tap, const InputEvent& event) override;

  private:
    std::shared_ptr<EventSystem> system_;
};

// Records what is posted, and posts nothing. Thread-safe.
class SimulatedEventPoster final : public EventPoster {
  public:
    static std::shared_ptr<SimulatedEventPoster> make();

    std::optional<InputEvent> createKeyboardEvent(EventSourceStateID source, std::uint16_t keyCode,
                                                  bool keyDown) override;
    void post(EventTapLocation tap, const InputEvent& event) override;

    struct Posted {
        EventTapLocation tap;
        InputEvent event;
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> posted() const;
    void clearPosted();
    // Faults: the next `count` event creations fail.
    void failNextCreations(std::size_t count);

  private:
    SimulatedEventPoster() = default;
    mutable std::mutex lock_;
    std::vector<Posted> posted_;
    std::size_t failCreations_ = 0;
};

// The process's event poster: one poster into the installed event system, which it asks for at
// every call (so that it follows installEventSystem).
std::shared_ptr<EventPoster> eventPoster();

} // namespace platform::events
