/*
 * Keeps the installed handlers in one list, oldest first, and runs an event through them from the
 * back. What one handler returns is what the next older one receives, and an empty result ends the
 * pass. The list has no lock, so adding, removing and dispatching belong on one thread.
 */
#include "Platform/Events/LocalEventMonitor.h"

#include <algorithm>

namespace platform::events {

std::optional<LocalMonitorToken> LocalEventMonitors::addLocalMonitor(std::uint64_t mask, LocalMonitorHandler handler) {
    if (mask == 0 || !handler) return std::nullopt;
    // Tokens count up and are not reused, so a stale token cannot remove a newer monitor.
    const LocalMonitorToken token = next_++;
    entries_.push_back({token, mask, std::make_shared<LocalMonitorHandler>(std::move(handler))});
    return token;
}

void LocalEventMonitors::removeMonitor(LocalMonitorToken token) {
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

std::optional<AppEvent> LocalEventMonitors::dispatch(AppEvent event) {
    const std::uint64_t bit = eventMaskBit(event.type);
    // A snapshot: handlers may add or remove monitors while the event passes.
    std::vector<Entry> snapshot = entries_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (!(it->mask & bit)) continue;
        const LocalMonitorToken token = it->token;
        const bool present =
            std::any_of(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
        // The snapshot still holds monitors that an earlier handler removed, so the live list
        // decides.
        if (!present) continue;
        auto handler = it->handler; // keeps the function alive while it runs
        std::optional<AppEvent> out = (*handler)(event);
        if (!out) return std::nullopt;
        // bit stays that of the original type, even if the handler changed the type.
        event = std::move(*out);
    }
    return event;
}

std::size_t LocalEventMonitors::count() const { return entries_.size(); }

bool LocalEventMonitors::watches(SystemEventType type) const {
    const std::uint64_t bit = eventMaskBit(type);
    return std::any_of(entries_.begin(), entries_.end(), [bit](const Entry& e) { return (e.mask & bit) != 0; });
}

LocalEventMonitors& localEventMonitors() {
    static LocalEventMonitors monitors;
    return monitors;
}

} // namespace platform::events
