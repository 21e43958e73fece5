#pragma once
// Application-local event monitors of the simulated Mac: an application installs a handler for
// some event types (a mask of `eventMaskBit(type)` bits, as for taps); every event of those
// types that reaches the application passes the handlers, newest first, before it reaches any
// view. A handler returns the event (changed or not) to let it go on, or none to swallow it;
// a swallowed event reaches neither older handlers nor the views.
//
// Handlers run on the main thread; the backend that delivers input to the views calls
// `dispatch` for each event. Removing a monitor inside a handler (its own or another) is
// allowed: a removed handler is never called again, not even for the event in flight.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Events/SystemEvent.h"

namespace platform::events {

// An event as an application sees it: its type, the virtual key code, the modifier flags
// (EventFlags bits), the characters a key types with and without modifiers (other than
// Shift), the mouse button number, and the window-server event underneath when there is one.
struct AppEvent {
    SystemEventType type = SystemEventType::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    std::int64_t buttonNumber = 0;
    bool isRepeat = false;
    std::optional<SystemEvent> systemEvent;

    bool has(std::uint64_t flag) const { return (modifierFlags & flag) != 0; }
    bool operator==(const AppEvent&) const = default;
};

using LocalMonitorHandler = std::function<std::optional<AppEvent>(const AppEvent&)>;
using LocalMonitorToken = std::uint64_t; // 0 is never a token

class LocalEventMonitors {
  public:
    // Installs a handler for the event types in `mask`; none when the mask is empty or the
    // handler is missing.
    std::optional<LocalMonitorToken> addLocalMonitor(std::uint64_t mask, LocalMonitorHandler handler);
    // Removes a monitor; an unknown or already removed token is ignored.
    void removeMonitor(LocalMonitorToken token);
    // Passes an event through the monitors; none when one swallowed it.
    std::optional<AppEvent> dispatch(AppEvent event);
    std::size_t count() const;
    // Whether some monitor watches events of this type.
    bool watches(SystemEventType type) const;

  private:
    struct Entry {
        LocalMonitorToken token;
        std::uint64_t mask;
        std::shared_ptr<LocalMonitorHandler> handler;
    };
    std::vector<Entry> entries_; // oldest first
    LocalMonitorToken next_ = 1;
};

// The application's monitors (one per process, used on the main thread).
LocalEventMonitors& localEventMonitors();

} // namespace platform::events
